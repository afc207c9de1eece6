// tev-print job: an XPS document through the pre-filter, the render stage and the post-filter of
// the shipped filter library, as the spooler runs a job, and a PDF document through the render
// stage and the post-filter. What comes out is the printer's job header and PostScript that
// ghostscript renders at the sizes and with the content where each margin method puts it, the
// same for a PDF page as for an XPS page; the job's ticket is the package's own unless one is
// given; a stage that fails leaves no output, no temporary file and no finished job at the
// printer's port; what is neither kind of document is refused.
#include "GhostscriptPages.h"
#include "PdfTestDocument.h"
#include "RawPortListener.h"
#include "TestTerminal.h"
#include "TevPrintRun.h"
#include "XpsTestPackage.h"
#include "XpsTestTickets.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A US Letter page is 612 x 792 points; the tickets ask for margins of 36 points at top and
// bottom (12.7 mm) and 18 at the sides (6.35 mm).
constexpr int32_t kTopBottom = 12700;
constexpr int32_t kSides = 6350;

// Where a Letter page's content goes for each margin method, and the size of the page.
struct MethodCase
{
    std::string method;
    int width;
    int height;
    std::array<double, 4> box;
};

const double kShrunkWidth = 612.0 * 720.0 / 792.0;
const MethodCase kMethods[] = {
    {"ShrinkImage", 612, 792, {(612.0 - kShrunkWidth) / 2, 36, (612.0 + kShrunkWidth) / 2, 756}},
    {"ClipImage", 612, 792, {18, 36, 594, 756}},
    // The page grows by twice the margins and its content moves by them.
    {"ExpandPage", 648, 864, {18, 36, 630, 828}},
    {"None", 612, 792, {0, 0, 612, 792}},
};

void ExpectPages(const std::vector<RenderedPage>& pages, size_t count, const MethodCase& expected)
{
    ASSERT_EQ(pages.size(), count) << expected.method;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        EXPECT_EQ(pages[i].width, expected.width) << expected.method << " page " << i + 1;
        EXPECT_EQ(pages[i].height, expected.height) << expected.method << " page " << i + 1;
        for (size_t side = 0; side < 4; ++side)
            EXPECT_NEAR(pages[i].box[side], expected.box[side], 1.0)
                << expected.method << " page " << i + 1 << " side " << side;
    }
}

class TevPrintJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        fs::create_directory(m_Folder.File("queues"));
        fs::create_directory(m_Folder.File("tmp"));
        // SNMP switched off for the queue: its header comes from the query library's default printer.
        std::ofstream(m_Folder.File("queues/Plotter.queue"))
            << "driver=TEV Large Format\nport=IP_10.77.0.5\nport.host=10.77.0.5\n"
               "data.TevV4DriverSnmpEnabled=REG_DWORD:1\n";
    }

    // Runs tev-print with the test's queue store and its own temporary folder; standard error
    // goes to err.txt.
    int TevPrint(const std::string& arguments, const std::string& settings = "",
                 const std::string& errors = "")
    {
        return RunShell("env -u TEV_DIALOG_ANSWERS -u TEV_DIALOG_TERMINAL TEV_QUEUE_DIR='" + m_Folder.File("queues") +
                        "' TMPDIR='" + m_Folder.File("tmp") + "' TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f " +
                        settings + " " + kTevPrint + " " + arguments + " </dev/null 2>'" +
                        (errors.empty() ? m_Folder.File("err.txt") : errors) + "'");
    }
    std::string Errors() const { return ReadFile(m_Folder.File("err.txt")); }
    std::string Path(const std::string& name) const { return "'" + m_Folder.File(name) + "'"; }

    void Document(const std::string& name, const std::string& jobTicket, size_t pages = 2)
    {
        XpsTest::PackagePlan plan;
        plan.jobTicket = jobTicket;
        plan.documents.resize(1);
        plan.documents[0].pages.resize(pages);
        ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File(name)), "");
    }

    void PdfDocument(const std::string& name, size_t pages = 2, int imageSide = 0)
    {
        PdfTest::PagePlan page;
        page.imageSide = imageSide;
        ASSERT_EQ(PdfTest::WriteDocument(std::vector<PdfTest::PagePlan>(pages, page), m_Folder.File(name)), "");
    }

    void Ticket(const std::string& name, const std::string& method)
    {
        std::ofstream(m_Folder.File(name), std::ios::binary) << XpsTest::MarginTicket(method, kTopBottom, kSides);
    }

    // The job that reached `output`: its header checked with xmllint, its PostScript rendered.
    std::vector<RenderedPage> Received(const std::string& job)
    {
        const size_t start = job.find("%!PS");
        EXPECT_NE(start, std::string::npos) << job.substr(0, 200);
        if (start == std::string::npos)
            return {};
        std::ofstream(m_Folder.File("header.xml"), std::ios::binary) << job.substr(0, start);
        EXPECT_GT(start, 0u) << "no job header";
        EXPECT_EQ(RunShell("xmllint --noout " + Path("header.xml")), 0) << job.substr(0, start);
        std::ofstream(m_Folder.File("pages.ps"), std::ios::binary) << job.substr(start);
        return GhostscriptPages(m_Folder.File("pages.ps"));
    }

    void ExpectNothingLeft()
    {
        EXPECT_TRUE(fs::is_empty(m_Folder.File("tmp")));
        for (const auto& entry : fs::directory_iterator(m_Folder.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".tev-print-"), std::string::npos) << entry.path();
    }

    CTempFolder m_Folder;
};

TEST_F(TevPrintJobTest, EachMarginMethodPrintsItsPagesWhereItPutsThem)
{
    for (const MethodCase& c : kMethods)
    {
        Document("job.xps", XpsTest::TicketWithoutSettings(), 3);
        Ticket("ticket.xml", c.method);
        ASSERT_EQ(TevPrint("job --queue Plotter --ticket " + Path("ticket.xml") + " " + Path("job.xps") + " " +
                           Path("out.prn")),
                  0)
            << c.method << ": " << Errors();
        // The expanding method found the renderer's page setup of every page.
        EXPECT_EQ(Errors().find("not expanded"), std::string::npos) << Errors();
        const std::vector<RenderedPage> xps = Received(ReadFile(m_Folder.File("out.prn")));
        ExpectPages(xps, 3, c);

        // The same pages as a PDF document: the render stage puts their content where the
        // pre-filter put the XPS pages' (and the post-filter expands them alike).
        PdfDocument("job.pdf", 3);
        ASSERT_EQ(TevPrint("job --queue Plotter --ticket " + Path("ticket.xml") + " " + Path("job.pdf") + " " +
                           Path("pdf.prn")),
                  0)
            << c.method << ": " << Errors();
        EXPECT_EQ(Errors().find("not expanded"), std::string::npos) << Errors();
        const std::vector<RenderedPage> pdf = Received(ReadFile(m_Folder.File("pdf.prn")));
        ExpectPages(pdf, 3, c);
        for (size_t i = 0; i < pdf.size() && i < xps.size(); ++i)
        {
            EXPECT_EQ(pdf[i].width, xps[i].width) << c.method;
            EXPECT_EQ(pdf[i].height, xps[i].height) << c.method;
            for (size_t side = 0; side < 4; ++side)
                EXPECT_NEAR(pdf[i].box[side], xps[i].box[side], 1.0) << c.method << " page " << i + 1;
        }
        ExpectNothingLeft();
    }
}

TEST_F(TevPrintJobTest, TheJobTicketIsThePackagesOwnUnlessOneIsGiven)
{
    // The package's ticket asks to expand, which only the post-filter does: it reads the ticket
    // the pre-filter left in the job's bag.
    Document("job.xps", XpsTest::MarginTicket("ExpandPage", kTopBottom, kSides));
    ASSERT_EQ(TevPrint("job --queue Plotter " + Path("job.xps") + " " + Path("own.prn")), 0) << Errors();
    ExpectPages(Received(ReadFile(m_Folder.File("own.prn"))), 2, kMethods[2]);

    Ticket("clip.xml", "ClipImage");
    ASSERT_EQ(TevPrint("job --queue Plotter --ticket " + Path("clip.xml") + " " + Path("job.xps") + " - > " +
                       Path("given.prn")),
              0)
        << Errors();
    ExpectPages(Received(ReadFile(m_Folder.File("given.prn"))), 2, kMethods[1]);

    // Settings given on the command line go over the package's ticket.
    ASSERT_EQ(TevPrint("job --queue Plotter --set MarginMethod=ShrinkImage " + Path("job.xps") + " " + Path("set.prn")),
              0)
        << Errors();
    ExpectPages(Received(ReadFile(m_Folder.File("set.prn"))), 2, kMethods[0]);
}

TEST_F(TevPrintJobTest, AJobGoesToAPrintersRawPortAndAFailedOneIsReset)
{
    Document("job.xps", XpsTest::MarginTicket("ClipImage", kTopBottom, kSides));
    {
        CRawPortListener printer;
        ASSERT_NE(printer.Port(), 0);
        EXPECT_EQ(TevPrint("job --queue Plotter " + Path("job.xps") + " socket://127.0.0.1:" +
                           std::to_string(printer.Port())),
                  0)
            << Errors();
        printer.Wait();
        EXPECT_TRUE(printer.EndedCleanly());
        ExpectPages(Received(printer.Received()), 2, kMethods[1]);
    }
    {
        // A page beyond what the render stage draws: the header went out first, and the printer
        // sees the connection reset, not a finished job.
        XpsTest::PackagePlan plan;
        plan.documents.resize(1);
        plan.documents[0].pages.resize(2);
        plan.documents[0].pages[1].height = 400000;
        ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File("long.xps")), "");
        CRawPortListener printer;
        EXPECT_EQ(TevPrint("job --queue Plotter " + Path("long.xps") + " socket://127.0.0.1:" +
                           std::to_string(printer.Port())),
                  1);
        printer.Wait();
        EXPECT_FALSE(printer.EndedCleanly());
        EXPECT_EQ(printer.Received().find("%!PS"), std::string::npos);
        EXPECT_NE(Errors().find("the render stage failed: page 2 of document 1 is"), std::string::npos) << Errors();
    }
    {
        // A PDF page that cannot be drawn whole: the same at the printer.
        PdfDocument("image.pdf", 2, 8000);
        CRawPortListener printer;
        EXPECT_EQ(TevPrint("job --queue Plotter " + Path("image.pdf") + " socket://127.0.0.1:" +
                               std::to_string(printer.Port()),
                           "TEV_RENDER_MEMORY_MB=160"),
                  1);
        printer.Wait();
        EXPECT_FALSE(printer.EndedCleanly());
        EXPECT_EQ(printer.Received().find("%!PS"), std::string::npos);
        EXPECT_NE(Errors().find("page 1 could not be drawn whole: memory ran out"), std::string::npos) << Errors();
    }
    ExpectNothingLeft();
}

TEST_F(TevPrintJobTest, OnATerminalAJobShowsHowFarItIs)
{
    // Long enough to be shown: images take cairo a while to encode.
    PdfDocument("job.pdf", 12, 1500);
    CTestTerminal terminal(getuid(), getgid());
    ASSERT_FALSE(terminal.Path().empty());
    ASSERT_EQ(TevPrint("job --queue Plotter " + Path("job.pdf") + " " + Path("out.prn"), "", terminal.Path()), 0);
    ASSERT_TRUE(terminal.WaitFor("\r\033[K"));
    // One line, rewritten: the pages drawn of the document's, and the bytes sent.
    EXPECT_NE(terminal.Shown().find(" of 12 drawn, "), std::string::npos) << terminal.Shown();
    EXPECT_NE(terminal.Shown().find(" sent\033[K"), std::string::npos) << terminal.Shown();
    // The line is cleared before the job's last words, and never ended.
    EXPECT_GT(terminal.Shown().find('\n'), terminal.Shown().find("\r\033[K")) << terminal.Shown();

    // Anywhere else, nothing of it.
    ASSERT_EQ(TevPrint("job --queue Plotter " + Path("job.pdf") + " " + Path("out.prn")), 0);
    EXPECT_EQ(Errors().find("drawn"), std::string::npos) << Errors();
}

TEST_F(TevPrintJobTest, AFailingStageEndsTheJobWithNothingWritten)
{
    XpsTest::PackagePlan plan;
    plan.documents.resize(1);
    plan.documents[0].pages.resize(1);
    plan.documents[0].pages[0].width = 400000;
    ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File("wide.xps")), "");
    // Markup nested deeper than the render stage draws, on the last of three pages, rewritten
    // by the pre-filter or not.
    plan.documents[0].pages.resize(3);
    plan.documents[0].pages[0].width = 816;
    std::string deep;
    for (int level = 0; level < 300; ++level)
        deep = "<Canvas>" + deep + "</Canvas>";
    plan.documents[0].pages[2].ownMarkup = deep;
    ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File("deep.xps")), "");
    plan.jobTicket = XpsTest::MarginTicket("ShrinkImage", kTopBottom, kSides);
    ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File("deep-shrunk.xps")), "");
    // ... or in a part the package keeps as it is.
    plan.documents[0].pages[2].ownMarkup.clear();
    ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File("deep-part.xps")), "");
    {
        int code = 0;
        zip_t* archive = zip_open(m_Folder.File("deep-part.xps").c_str(), 0, &code);
        ASSERT_NE(archive, nullptr);
        const std::string markup = "<ResourceDictionary>" + deep + "</ResourceDictionary>";
        zip_source_t* source = zip_source_buffer(archive, markup.data(), markup.size(), 0);
        ASSERT_GE(zip_file_add(archive, "Resources/deep.dict", source, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    std::ofstream(m_Folder.File("not.xps")) << "PK\x03\x04 not a package";
    std::ofstream(m_Folder.File("plan.txt")) << "a plan in words";
    std::ofstream(m_Folder.File("empty.pdf")).flush();
    {
        int code = 0;
        zip_t* archive = zip_open(m_Folder.File("other.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_NE(archive, nullptr);
        zip_source_t* source = zip_source_buffer(archive, "words", 5, 0);
        ASSERT_GE(zip_file_add(archive, "notes.txt", source, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    PdfDocument("plan.pdf");
    std::ofstream(m_Folder.File("cut.pdf")) << ReadFile(m_Folder.File("plan.pdf")).substr(0, 200);
    ASSERT_EQ(RunShell("cd '" + m_Folder.Path() +
                       "' && gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOwnerPassword=owner "
                       "-sUserPassword=user -sOutputFile=locked.pdf plan.pdf"),
              0);
    // An image whose pixels need more memory than the drawing may use.
    PdfDocument("image.pdf", 1, 8000);
    Document("job.xps", "");
    std::ofstream(m_Folder.File("out.prn")) << "an earlier job";
    struct Case
    {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"--queue Plotter " + Path("wide.xps") + " " + Path("out.prn"), 1,
         "tev-print: the job failed: the render stage failed: page 1 of document 1 is "},
        {"--queue Plotter " + Path("deep.xps") + " " + Path("out.prn"), 1,
         "tev-print: the job failed: the render stage failed: the markup of Documents/1/Pages/3.fpage nests more "
         "than 256 elements deep"},
        {"--queue Plotter " + Path("deep-shrunk.xps") + " " + Path("out.prn"), 1,
         "the markup of Documents/1/Pages/3.fpage nests more than 256 elements deep"},
        {"--queue Plotter " + Path("deep-part.xps") + " " + Path("out.prn"), 1,
         "the markup of Resources/deep.dict nests more than 256 elements deep"},
        {"--queue Plotter " + Path("not.xps") + " " + Path("out.prn"), 1, "not a readable zip archive"},
        {"--queue Plotter " + Path("plan.txt") + " " + Path("out.prn"), 2,
         "plan.txt is neither a PDF document nor an XPS package"},
        {"--queue Plotter " + Path("empty.pdf") + " " + Path("out.prn"), 2,
         "empty.pdf is neither a PDF document nor an XPS package"},
        {"--queue Plotter " + Path("other.zip") + " " + Path("out.prn"), 2,
         "other.zip is neither a PDF document nor an XPS package"},
        {"--queue Plotter " + Path("cut.pdf") + " " + Path("out.prn"), 1,
         "the render stage failed: the PDF document cannot be read"},
        {"--queue Plotter " + Path("locked.pdf") + " " + Path("out.prn"), 1,
         "the render stage failed: the PDF document is protected by a password"},
        {"--queue Plotter " + Path("image.pdf") + " " + Path("out.prn"), 1,
         "the render stage failed: page 1 could not be drawn whole: memory ran out (the drawing may use 160 MB: "
         "TEV_RENDER_MEMORY_MB)"},
        {"--queue Plotter - " + Path("out.prn"), 2, "INPUT must be a file, not standard input\nusage:"},
        {"--queue Plotter " + Path("job.xps"), 2, "INPUT and OUTPUT are needed\nusage:"},
        {"--queue Nowhere " + Path("job.xps") + " " + Path("out.prn"), 1, "no queue Nowhere"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TevPrint("job " + c.arguments, "TEV_RENDER_MEMORY_MB=160"), c.status) << c.arguments;
        EXPECT_NE(Errors().find(c.message), std::string::npos) << c.arguments << ": " << Errors();
        EXPECT_EQ(ReadFile(m_Folder.File("out.prn")), "an earlier job") << c.arguments;
        ExpectNothingLeft();
    }
}

TEST_F(TevPrintJobTest, AnInterruptedJobLeavesNothingBehind)
{
    // The user presses Ctrl-C while the pages of a long document are being drawn.
    XpsTest::PackagePlan plan;
    plan.documents.resize(1);
    plan.documents[0].pages.resize(400);
    ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File("long.xps")), "");
    const std::string script = "TEV_QUEUE_DIR='" + m_Folder.File("queues") + "' TMPDIR='" + m_Folder.File("tmp") + "' " +
                               kTevPrint + " job --queue Plotter " + Path("long.xps") + " " + Path("out.prn") + " 2>" +
                               Path("err.txt") + " & job=$!; sleep 1; kill -INT $job; wait $job";
    std::ofstream(m_Folder.File("interrupt.sh")) << script << "\n";
    EXPECT_EQ(RunShell("bash " + Path("interrupt.sh")), 1) << Errors();
    EXPECT_NE(Errors().find("interrupted"), std::string::npos) << Errors();
    EXPECT_FALSE(fs::exists(m_Folder.File("out.prn")));
    ExpectNothingLeft();
}

} // namespace
