// tev-print pre: an XPS package through the pre-filter of the shipped filter library, written
// again with the pages it rewrote and every other entry as it was stored.
#include "TevPrintRun.h"
#include "XpsTestPackage.h"
#include "XpsTestTickets.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Transform a shrunk page carries. The arithmetic fits a letter page of 816 × 1056 XPS units (1/96
// inch) with margins of 48 units at top and bottom and 24 at the sides. The scale is 960/1056 ≈
// 0.909, the x offset (816 − 816 × 0.909) / 2 ≈ 37.091 centres the content across, and 48 is the
// top margin.
const std::string kShrunk = "RenderTransform=\"0.909,0,0,0.909,37.091,48.000\"";
// Clip path of a clipped page on the same sheet: the rectangle from 24 to 816 − 24 = 792 across
// and from 48 to 1056 − 48 = 1008 down.
const std::string kClipped = "Clip=\"M 24.00,48.00 L 792.00,48.00 L 792.00,1008.00 L 24.00, 1008.00 Z\"";

// One archive entry: its compression method, its raw stored bytes (still compressed) and its
// decompressed content. The stored bytes let a test check that an entry was written with exactly
// the bytes it was stored with.
struct Entry
{
    int32_t method;
    std::string stored;
    std::string bytes;
};

// name -> entry, and the names in their order.
std::map<std::string, Entry> Entries(const std::string& path, std::vector<std::string>* order = nullptr)
{
    std::map<std::string, Entry> entries;
    int error = 0;
    // An archive that cannot be opened, or that fails libzip's consistency checks, yields an empty
    // map; callers assert on that.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return entries;
    // Reads one entry whole in 64 KiB chunks. ZIP_FL_COMPRESSED gives the bytes as stored rather
    // than inflated, and a failed open gives an empty string.
    auto read = [&](zip_uint64_t index, zip_flags_t flags) {
        std::string bytes;
        zip_file_t* file = zip_fopen_index(archive, index, flags);
        char buffer[65536];
        for (zip_int64_t n; file && (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<size_t>(n));
        if (file)
            zip_fclose(file);
        return bytes;
    };
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // Names key the map, so a duplicated name keeps only its last entry while order still
        // lists it twice.
        entries[stat.name] = {stat.comp_method, read(static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED),
                              read(static_cast<zip_uint64_t>(i), 0)};
        if (order)
            order->push_back(stat.name);
    }
    zip_discard(archive);
    return entries;
}

class TevPrintPreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here stops SetUp, and gtest then skips the test body when the temporary
        // folder could not be made.
        ASSERT_FALSE(m_Dir.Path().empty());
        fs::create_directory(Path("queues"));
        // One queue, Plotter, whose file the tool finds through TEV_QUEUE_DIR; the tests reach it
        // with --queue Plotter.
        std::ofstream(Path("queues/Plotter.queue")) << "driver=TevV4Win\nport=IP_10.77.0.2\n";
        setenv("TEV_QUEUE_DIR", Path("queues").c_str(), 1);
        // Key material of the tests' own, only while they run: other tests of this program
        // (tevq's key file checks) must not inherit it.
        setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1);
    }

    void TearDown() override
    {
        unsetenv("TEV_PROTECT_KEY");
        unsetenv("TEV_QUEUE_DIR");
    }

    // Every file the tests name lives in the temporary folder, so the outputs of one test never
    // meet another's.
    std::string Path(const std::string& name) const { return m_Dir.File(name); }

    void Write(const XpsTest::PackagePlan& plan, const std::string& name) const
    {
        // WritePackage answers an empty string on success and its reason otherwise, which the
        // assertion then prints.
        ASSERT_EQ(XpsTest::WritePackage(plan, Path(name)), "");
    }

    // tev-print pre with the arguments; its exit status, with standard error in m_Errors.
    int Pre(const std::string& arguments)
    {
        // The stderr redirection comes before the arguments, so arguments carrying their own
        // redirection or pipe still send only tev-print's messages to errors.txt.
        const int status = RunShell(kTevPrint + " pre 2>" + Path("errors.txt") + " " + arguments);
        // The shell truncates errors.txt on each run, so m_Errors holds the latest run's messages
        // only.
        m_Errors = ReadFile(Path("errors.txt"));
        return status;
    }

    // Every entry of the output but the pages named is stored as in the input.
    void ExpectOthersUnchanged(const std::string& input, const std::string& output,
                               const std::vector<std::string>& pages) const
    {
        std::vector<std::string> inputOrder, outputOrder;
        const auto before = Entries(Path(input), &inputOrder);
        const auto after = Entries(Path(output), &outputOrder);
        ASSERT_FALSE(before.empty());
        // The whole name order must match, rewritten pages included, because the package is
        // written again in its input order.
        EXPECT_EQ(outputOrder, inputOrder);
        for (const auto& [name, entry] : before)
        {
            // Named pages are exempt only from the comparison of methods and stored bytes below,
            // not from the order check.
            if (std::find(pages.begin(), pages.end(), name) != pages.end())
                continue;
            EXPECT_EQ(after.at(name).method, entry.method) << name;
            // The same method with equal raw stored bytes means the entry was copied as stored,
            // not merely inflated to the same content.
            EXPECT_TRUE(after.at(name).stored == entry.stored) << name;
        }
    }

    std::string PageOf(const std::string& output, int document, int page) const
    {
        // Part names begin with '/' and zip entry names do not, hence substr(1). For a missing
        // page, at throws std::out_of_range, which gtest reports as a failure.
        return Entries(Path(output)).at(XpsTest::PagePartName(document, page).substr(1)).bytes;
    }

    const CTempFolder m_Dir;
    std::string m_Errors;
};

XpsTest::PackagePlan TwoDocuments(const std::string& jobTicket)
{
    XpsTest::PackagePlan plan;
    // Only the job-level ticket is set; the documents' and pages' tickets stay as constructed.
    plan.jobTicket = jobTicket;
    plan.documents.resize(2);
    for (auto& document : plan.documents)
        document.pages.resize(2);
    return plan;
}

TEST_F(TevPrintPreTest, ShrinkRewritesEveryPageAndNothingElse)
{
    // 12700 and 6350 are the margins the ticket carries;
    // TheXpsRendererShowsEachPageInsideItsMargins measures them as 36 and 18 points.
    Write(TwoDocuments(XpsTest::MarginTicket("ShrinkImage", 12700, 6350)), "job.xps");
    ASSERT_EQ(Pre("--queue Plotter " + Path("job.xps") + " " + Path("out.xps")), 0) << m_Errors;
    // A run that rewrites every page writes nothing to standard error.
    EXPECT_EQ(m_Errors, "");
    std::vector<std::string> pages;
    for (int d = 1; d <= 2; ++d)
        for (int p = 1; p <= 2; ++p)
        {
            const std::string page = PageOf("out.xps", d, p);
            // Each of the four pages must hold the transform and a Canvas.Resources element. It is
            // then written out and parsed by xmllint, which exits non-zero when the page is not
            // well-formed XML.
            EXPECT_NE(page.find(kShrunk), std::string::npos) << page;
            EXPECT_NE(page.find("<Canvas.Resources>"), std::string::npos);
            pages.push_back(XpsTest::PagePartName(d, p).substr(1));
            const std::string file = Path("page.xml");
            std::ofstream(file, std::ios::binary) << page;
            EXPECT_EQ(RunShell("xmllint --noout " + file), 0) << page;
        }
    // Only the four pages may differ; every other entry must be stored exactly as before.
    ExpectOthersUnchanged("job.xps", "out.xps", pages);
}

TEST_F(TevPrintPreTest, EachPageFollowsTheTicketsOfItsLevels)
{
    // The job ticket has no margin settings, so a page changes only when its document's ticket or
    // its own sets one.
    XpsTest::PackagePlan plan = TwoDocuments(XpsTest::TicketWithoutSettings());
    plan.documents[0].ticket = XpsTest::MarginTicket("ClipImage", 12700, 6350);
    // The page ticket wins over its document's: page 1.2 asks for ExpandPage under a ClipImage
    // document and comes out byte for byte as in the input.
    plan.documents[0].pages[1].ticket = XpsTest::MarginTicket("ExpandPage", 12700, 6350);
    // Document 2 has no ticket, so its page 1 follows its own ticket alone and its page 2 has no
    // settings at any level.
    plan.documents[1].pages[0].ticket = XpsTest::MarginTicket("ShrinkImage", 12700, 6350);
    Write(plan, "job.xps");
    // --user and --job-id are accepted here and leave the pages checked below as they would be
    // without them.
    ASSERT_EQ(Pre("--queue Plotter --user root --job-id 42 " + Path("job.xps") + " " + Path("out.xps")), 0) << m_Errors;
    const auto original = Entries(Path("job.xps"));
    EXPECT_NE(PageOf("out.xps", 1, 1).find(kClipped), std::string::npos);
    EXPECT_EQ(PageOf("out.xps", 1, 2), original.at("Documents/1/Pages/2.fpage").bytes);
    EXPECT_NE(PageOf("out.xps", 2, 1).find(kShrunk), std::string::npos);
    EXPECT_EQ(PageOf("out.xps", 2, 2), original.at("Documents/2/Pages/2.fpage").bytes);
    // Only the two rewritten pages are exempt; the two that passed unchanged are compared like
    // every other entry.
    ExpectOthersUnchanged("job.xps", "out.xps", {"Documents/1/Pages/1.fpage", "Documents/2/Pages/1.fpage"});

    // The job's ticket given to tev-print stands for the package's own.
    std::ofstream(Path("clip.xml"), std::ios::binary) << XpsTest::MarginTicket("ClipImage", 12700, 6350);
    // --ticket replaces the job-level ticket, so page 2.2, which has no ticket of its own, now
    // follows ClipImage.
    ASSERT_EQ(Pre("--queue Plotter --ticket " + Path("clip.xml") + " " + Path("job.xps") + " " + Path("out2.xps")), 0);
    EXPECT_NE(PageOf("out2.xps", 2, 2).find(kClipped), std::string::npos);
}

TEST_F(TevPrintPreTest, PagesThatCannotBeRewrittenAreNamedAndPassUnchanged)
{
    XpsTest::PackagePlan plan = TwoDocuments(XpsTest::MarginTicket("ShrinkImage", 12700, 6350));
    // A zero width is one of the cases the message below names; the page is left alone but the run
    // still exits 0.
    plan.documents[1].pages[1].width = 0;
    Write(plan, "job.xps");
    ASSERT_EQ(Pre("--queue Plotter " + Path("job.xps") + " " + Path("out.xps")), 0) << m_Errors;
    // The message is the only text on standard error. It names the page by its part name, leading
    // slash included, and ends in a newline.
    EXPECT_EQ(m_Errors, "tev-print: page /Documents/2/Pages/2.fpage was not rewritten (its Width or Height is missing "
                        "or not a positive number, or the margins leave no room for its content); it goes on "
                        "unchanged\n");
    // The skipped page keeps the input's decompressed bytes while the other page of that document
    // is still shrunk, so one page that cannot be rewritten does not stop the rest.
    EXPECT_EQ(PageOf("out.xps", 2, 2), Entries(Path("job.xps")).at("Documents/2/Pages/2.fpage").bytes);
    EXPECT_NE(PageOf("out.xps", 2, 1).find(kShrunk), std::string::npos);
}

TEST_F(TevPrintPreTest, StandardOutputGetsTheSamePackage)
{
    Write(TwoDocuments(XpsTest::MarginTicket("ClipImage", 12700, 6350)), "job.xps");
    // The file output is the reference that both standard-output runs are compared with.
    ASSERT_EQ(Pre("--queue Plotter " + Path("job.xps") + " " + Path("file.xps")), 0);
    // Through a pipe, and into a file that standard output was opened on.
    ASSERT_EQ(Pre("--queue Plotter " + Path("job.xps") + " - | cat > " + Path("piped.xps")), 0) << m_Errors;
    // Here a redirection gives tev-print a regular file as standard output, unlike the pipe of the
    // run before.
    ASSERT_EQ(Pre("--queue Plotter " + Path("job.xps") + " - > " + Path("redirected.xps")), 0) << m_Errors;
    const auto file = Entries(Path("file.xps"));
    EXPECT_FALSE(file.empty());
    for (const std::string name : {"piped.xps", "redirected.xps"})
    {
        const auto other = Entries(Path(name));
        ASSERT_EQ(other.size(), file.size()) << name;
        // Entries are compared by decompressed content, not stored bytes, so the outputs may
        // compress differently but must hold the same parts with the same contents.
        for (const auto& [entry, content] : file)
            EXPECT_TRUE(other.at(entry).bytes == content.bytes) << name << " " << entry;
    }
}

// The bounding boxes, in points, of the pages libgxps renders of a package to PostScript, as
// ghostscript measures them (left, bottom, right, top).
std::vector<std::array<double, 4>> RenderedBoxes(const std::string& package, const std::string& postscript)
{
    std::vector<std::array<double, 4>> boxes;
    // --paper=match sizes each PostScript page to its XPS page. A failed conversion returns no
    // boxes, which the callers' size assertions catch.
    if (RunShell("xpstops --paper=match " + package + " " + postscript + " 2>/dev/null") != 0)
        return boxes;
    const std::string measures = postscript + ".bbox";
    // The bbox device reports on standard error, hence the redirection into the .bbox file. Its
    // status goes unchecked, since missing measures show as too few boxes.
    RunShell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox " + postscript + " 2>" + measures);
    std::istringstream lines(ReadFile(measures));
    for (std::string line; std::getline(lines, line);)
    {
        std::array<double, 4> box{};
        // In a scanf format %% matches one '%', so %%%% matches the two that begin each
        // HiResBoundingBox line. Other lines, the plain BoundingBox ones among them, fail to match
        // and are skipped.
        if (std::sscanf(line.c_str(), "%%%%HiResBoundingBox: %lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) == 4)
            boxes.push_back(box);
    }
    return boxes;
}

TEST_F(TevPrintPreTest, TheXpsRendererShowsEachPageInsideItsMargins)
{
    // A letter page (612 x 792 points) with margins of 36 points at top and bottom and 18 at the
    // sides: shrunk, its grey ground fills 720 points of height, centred across; clipped, it
    // ends at the margins; a page without margin settings fills the sheet.
    XpsTest::PackagePlan plan;
    plan.documents.resize(1);
    plan.documents[0].pages.resize(3);
    // The third page gets no ticket and the plan sets no job ticket, so it is the unchanged case.
    plan.documents[0].pages[0].ticket = XpsTest::MarginTicket("ShrinkImage", 12700, 6350);
    plan.documents[0].pages[1].ticket = XpsTest::MarginTicket("ClipImage", 12700, 6350);
    Write(plan, "job.xps");
    ASSERT_EQ(Pre("--queue Plotter " + Path("job.xps") + " " + Path("out.xps")), 0) << m_Errors;

    // 612 × 720 / 792 ≈ 556.36 keeps the page's aspect when its 792-point height shrinks to the
    // 720 points between the margins. The box then runs from about 27.82 to 584.18 across.
    const double shrunkWidth = 612.0 * 720.0 / 792.0;
    const std::array<double, 4> expected[] = {
        {(612.0 - shrunkWidth) / 2, 36, (612.0 + shrunkWidth) / 2, 756},
        {18, 36, 594, 756},
        {0, 0, 612, 792},
    };
    const auto boxes = RenderedBoxes(Path("out.xps"), Path("out.ps"));
    // One box per page is needed; on a mismatch the ghostscript output is printed to show what was
    // measured.
    ASSERT_EQ(boxes.size(), 3u) << ReadFile(Path("out.ps.bbox"));
    for (size_t page = 0; page < 3; ++page)
        for (size_t side = 0; side < 4; ++side)
            EXPECT_NEAR(boxes[page][side], expected[page][side], 1.0) << "page " << page + 1 << " side " << side;

    // The input renders as the unchanged page does.
    const auto original = RenderedBoxes(Path("job.xps"), Path("job.ps"));
    ASSERT_EQ(original.size(), 3u);
    // Every input page fills the sheet, ticket or not, so the margins measured above come from the
    // rewrite and not from the renderer.
    for (const auto& box : original)
        for (size_t side = 0; side < 4; ++side)
            EXPECT_NEAR(box[side], expected[2][side], 1.0);
}

TEST_F(TevPrintPreTest, FailuresAndUsage)
{
    Write(TwoDocuments(XpsTest::MarginTicket("ClipImage", 12700, 6350)), "job.xps");
    // Content that is not a zip archive, for the case expecting "not a readable zip archive".
    std::ofstream(Path("not.xps")) << "not a package";
    const std::string job = Path("job.xps");
    struct Case
    {
        std::string arguments;
        int status;
        std::string message;
    };
    // Usage errors exit 2 and end with the usage; failures met while running exit 1. Messages are
    // matched as substrings, so the empty message of the last case accepts any text.
    // TEV_QUEUE_DIR/../queues/Plotter would lead back to the real queue, so that case checks that
    // a name with a path in it is refused rather than followed.
    const Case cases[] = {
        {job + " " + Path("out.xps"), 2, "tev-print: --queue NAME is missing\nusage:"},
        {"--queue Plotter " + job, 2, "tev-print: INPUT.xps and OUTPUT.xps are needed\nusage:"},
        {"--queue Plotter --copies 2 " + job + " " + Path("out.xps"), 2, "tev-print: unknown option '--copies'\nusage:"},
        {"--queue Plotter --job-id x " + job + " " + Path("out.xps"), 2, "tev-print: --job-id needs a number from 0 to 2147483647: 'x'\nusage:"},
        {"--queue Plotter --ticket", 2, "tev-print: --ticket needs a value\nusage:"},
        {"--queue Plotter - " + Path("out.xps"), 2, "not standard input\nusage:"},
        {"--queue Plotter " + job + " socket://127.0.0.1:9", 2, "not a printer's port\nusage:"},
        {"--queue Nowhere " + job + " " + Path("out.xps"), 1, "no queue Nowhere"},
        {"--queue ../queues/Plotter " + job + " " + Path("out.xps"), 1, "no queue ../queues/Plotter"},
        {"--queue Plotter --ticket " + Path("missing.xml") + " " + job + " " + Path("out.xps"), 1, "cannot read the ticket"},
        {"--queue Plotter " + Path("missing.xps") + " " + Path("out.xps"), 1, "cannot open"},
        {"--queue Plotter " + Path("not.xps") + " " + Path("out.xps"), 1, "not a readable zip archive"},
        {"--queue Plotter " + job + " " + job, 1, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Pre(c.arguments), c.status) << c.arguments;
        EXPECT_NE(m_Errors.find(c.message), std::string::npos) << c.arguments << ": " << m_Errors;
        // No case may leave out.xps behind, whether it failed on its arguments or later.
        EXPECT_FALSE(fs::exists(Path("out.xps"))) << c.arguments;
    }
    // The input named as its output is left as it was.
    EXPECT_FALSE(Entries(job).empty());
}

} // namespace
