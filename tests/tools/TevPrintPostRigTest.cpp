// tev-print post and job against the rig's printer of the family ("tp", snmpsim with the family's data)
// and a raw-port listener in the printer's own namespace: the job that reaches the port is the
// job header (when the query library makes one) and then the PostScript, which ghostscript
// renders to the same pages as the input; the printer's MAC address is written back to the
// queue; a job the printer's accounting rules send to the print-time dialog carries the names
// and password proofs the dialog's answers gave, and a cancelled one reaches the port as a reset
// connection; an unreachable printer leaves the job without its header. An XPS document printed
// with tev-print job reaches the port as the header and the pages where each margin method puts
// them.
#include "GhostscriptPages.h"
#include "RigHelper.h"
#include "TevPrintRun.h"
#include "XpsTestPackage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace TevRig;

namespace {

const std::string kRawPort = std::string(TEV_SOURCE_DIR) + "/tests/integration/rig/raw-port.py";

const std::string kJob = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                         "newpath 100 100 moveto 400 700 lineto 8 setlinewidth stroke\n"
                         "/Helvetica findfont 40 scalefont setfont 100 400 moveto (TEV rig) show\nshowpage\n%%EOF\n";

bool WaitForFile(const std::string& path, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(path))
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The pages ghostscript renders of a PostScript file, as one grey bitmap per page.
std::string Rendered(const std::string& path)
{
    const CommandResult gs = Run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r36",
                                  "-sOutputFile=-", path});
    EXPECT_EQ(gs.status, 0) << gs.output.substr(0, 400);
    return gs.output;
}

class TevPrintPostRigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TEV_REQUIRE_STANDARD_RIG(m_Rig);
        m_Printer = m_Rig["TEV_RIG_TEV_IPV4"];
        ASSERT_FALSE(m_Printer.empty()) << "the standard rig has no printer of the family";
        ASSERT_FALSE(m_Folder.Path().empty());
        std::filesystem::create_directories(m_Folder.File("queues"));
        std::filesystem::create_directories(m_Folder.File("port"));
        std::ofstream(m_Folder.File("job.ps"), std::ios::binary) << kJob;
    }

    void Queue(const std::string& host)
    {
        std::ofstream(m_Folder.File("queues/Tp.queue"))
            << "driver=TEV Orlo V4\nport=IP_" << host << "\nport.host=" << host
            << "\ndata.TevV4DriverSnmpCommunity=REG_SZ:public\ndata.TevV4DriverMacAddress=REG_SZ:02-77-00-00-00-99\n";
    }

    // environment: settings for this run, over those of the test's own dialog settings removed.
    int TevPrint(const std::string& arguments, const std::string& environment = "")
    {
        return RunShell("env -u TEV_DIALOG_ANSWERS -u TEV_DIALOG_TERMINAL TEV_QUEUE_DIR='" + m_Folder.File("queues") +
                        "' TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f " + environment + " " + kTevPrint + " " +
                        arguments + " </dev/null 2>'" + m_Folder.File("err.txt") + "'");
    }
    std::string Errors() const { return ReadFile(m_Folder.File("err.txt")); }
    std::string Path(const std::string& name) const { return "'" + m_Folder.File(name) + "'"; }

    std::map<std::string, std::string> m_Rig;
    std::string m_Printer;
    CTempFolder m_Folder;
};

TEST_F(TevPrintPostRigTest, AJobReachesThePrintersRawPort)
{
    Queue(m_Printer);
    CProcess port("tev-tp", {"python3", kRawPort, m_Folder.File("port")}, m_Folder.File("port.log"));
    ASSERT_TRUE(WaitForFile(m_Folder.File("port/ready"), 30)) << ReadFile(m_Folder.File("port.log"));

    // The rig's printer clears the accounting values after each print, so a job from this
    // machine asks the user; one from another machine carries the values of its ticket.
    ASSERT_EQ(TevPrint("ticket --set User=alice --set UserPassword=Secret-1 --set Project=Bridge "
                       "--set ProjectPassword=b-pass --set Department=Design " +
                       Path("ticket.xml")),
              0)
        << Errors();
    EXPECT_EQ(TevPrint("post --queue Tp --ticket " + Path("ticket.xml") + " --remote --user alice " + Path("job.ps") +
                       " socket://" + m_Printer),
              0)
        << Errors();
    ASSERT_TRUE(WaitForFile(m_Folder.File("port/job-1.end"), 30));
    EXPECT_EQ(ReadFile(m_Folder.File("port/job-1.end")), "complete");
    const std::string stored = ReadFile(m_Folder.File("port/job-1"));
    const size_t pages = stored.find("%!PS");
    ASSERT_NE(pages, std::string::npos) << stored.substr(0, 400);
    EXPECT_EQ(stored.substr(pages), kJob);
    const std::string header = stored.substr(0, pages);
    if (header.empty())
    {
        // A query library that does not make job headers yet.
        EXPECT_NE(Errors().find("header could not be made"), std::string::npos) << Errors();
    }
    else
    {
        std::ofstream(m_Folder.File("header.xml"), std::ios::binary) << header;
        EXPECT_EQ(RunShell("xmllint --noout " + Path("header.xml")), 0) << header;
        EXPECT_TRUE(header.ends_with(">\n") || header.ends_with(">\r\n")) << header;
        EXPECT_FALSE(header.ends_with("\n\n"));
    }
    std::ofstream(m_Folder.File("stored.ps"), std::ios::binary) << stored.substr(pages);
    EXPECT_EQ(Rendered(m_Folder.File("stored.ps")), Rendered(m_Folder.File("job.ps")));

    // The printer's own MAC address replaced the stale one in the queue.
    const std::string queue = ReadFile(m_Folder.File("queues/Tp.queue"));
    EXPECT_EQ(queue.find("02-77-00-00-00-99"), std::string::npos) << queue;
    EXPECT_NE(queue.find("data.TevV4DriverMacAddress=REG_SZ:02-77-00-00-00-0"), std::string::npos) << queue;

    // From this machine the job asks the user, since the printer cleared the accounting values
    // after the last print. The answers name another user and project with their passwords: the
    // header carries them with the proofs of those passwords.
    std::ofstream(m_Folder.File("answers")) << "User=bob\nUserPassword=hunter2\nProject=Tunnel\n"
                                               "ProjectPassword=tunnel.2024\n";
    chmod(m_Folder.File("answers").c_str(), 0600);
    const std::string dialogJob = "post --queue Tp --ticket " + Path("ticket.xml") + " " + Path("job.ps") +
                                  " socket://" + m_Printer;
    EXPECT_EQ(TevPrint(dialogJob, "TEV_DIALOG_ANSWERS=" + Path("answers")), 0) << Errors();
    ASSERT_TRUE(WaitForFile(m_Folder.File("port/job-2.end"), 30));
    EXPECT_EQ(ReadFile(m_Folder.File("port/job-2.end")), "complete");
    const std::string answered = ReadFile(m_Folder.File("port/job-2"));
    const auto tokens = ExpectedTokens(m_Rig["TEV_RIG_TEV_SNMPREC"], m_Rig["TEV_RIG_TEV_ACCOUNTS"]);
    ASSERT_TRUE(tokens.count("user\tbob") && tokens.count("project\tTunnel")) << m_Rig["TEV_RIG_TEV_ACCOUNTS"];
    for (const std::string& part : {"<User Name=\"bob\"><Token>" + tokens.at("user\tbob") + "</Token>",
                                    "<InformationElement Name=\"Tunnel\">\r\n<Token>" + tokens.at("project\tTunnel") +
                                        "</Token>"})
        EXPECT_NE(answered.find(part), std::string::npos) << part << "\n" << answered.substr(0, 3000);
    EXPECT_TRUE(answered.ends_with(kJob));
    for (const char* password : {"hunter2", "tunnel.2024"})
        EXPECT_EQ(answered.find(password), std::string::npos) << password;

    // A cancellation sends nothing: the port sees its connection reset.
    std::ofstream(m_Folder.File("answers")) << "cancel\n";
    EXPECT_EQ(TevPrint(dialogJob, "TEV_DIALOG_ANSWERS=" + Path("answers")), 3) << Errors();
    ASSERT_TRUE(WaitForFile(m_Folder.File("port/job-3.end"), 30));
    EXPECT_EQ(ReadFile(m_Folder.File("port/job-3.end")), "reset");
    EXPECT_EQ(ReadFile(m_Folder.File("port/job-3")), "");
}

TEST_F(TevPrintPostRigTest, AnUnreachablePrinterLeavesTheJobWithoutItsHeader)
{
    // An address of the test network where nothing answers.
    Queue(Ipv4Of(250));
    ASSERT_EQ(TevPrint("ticket " + Path("ticket.xml")), 0) << Errors();
    EXPECT_EQ(TevPrint("post --queue Tp --ticket " + Path("ticket.xml") + " " + Path("job.ps") + " " + Path("out.ps")),
              0)
        << Errors();
    EXPECT_EQ(ReadFile(m_Folder.File("out.ps")), kJob);
    EXPECT_NE(Errors().find("is not reachable"), std::string::npos) << Errors();
}

TEST_F(TevPrintPostRigTest, AnXpsDocumentReachesThePortForEachMarginMethod)
{
    Queue(m_Printer);
    CProcess port("tev-tp", {"python3", kRawPort, m_Folder.File("port")}, m_Folder.File("port.log"));
    ASSERT_TRUE(WaitForFile(m_Folder.File("port/ready"), 30)) << ReadFile(m_Folder.File("port.log"));
    XpsTest::PackagePlan plan;
    plan.documents.resize(1);
    plan.documents[0].pages.resize(2);
    ASSERT_EQ(XpsTest::WritePackage(plan, m_Folder.File("job.xps")), "");

    // Letter pages (612 x 792 points) with margins of 36 points at top and bottom, 18 at the
    // sides: where the content of each page goes, and the page's size.
    struct Case
    {
        std::string method;
        int width, height;
        std::array<double, 4> box;
    };
    const double shrunk = 612.0 * 720.0 / 792.0;
    const Case cases[] = {
        {"ShrinkImage", 612, 792, {(612.0 - shrunk) / 2, 36, (612.0 + shrunk) / 2, 756}},
        {"ClipImage", 612, 792, {18, 36, 594, 756}},
        {"ExpandPage", 648, 864, {18, 36, 630, 828}},
    };
    int number = 0;
    for (const Case& c : cases)
    {
        ASSERT_EQ(TevPrint("ticket --set MarginMethod=" + c.method + " --set 'MarginSize=12700;6350' --set User=alice "
                           "--set UserPassword=Secret-1 --set Project=Bridge --set ProjectPassword=b-pass "
                           "--set Department=Design " +
                           Path("ticket.xml")),
                  0)
            << Errors();
        EXPECT_EQ(TevPrint("job --queue Tp --ticket " + Path("ticket.xml") + " --remote " + Path("job.xps") +
                           " socket://" + m_Printer),
                  0)
            << c.method << ": " << Errors();
        const std::string job = m_Folder.File("port/job-" + std::to_string(++number));
        ASSERT_TRUE(WaitForFile(job + ".end", 30)) << c.method;
        EXPECT_EQ(ReadFile(job + ".end"), "complete") << c.method;
        const std::string stored = ReadFile(job);
        const size_t pages = stored.find("%!PS");
        ASSERT_NE(pages, std::string::npos) << c.method;
        ASSERT_GT(pages, 0u) << c.method << ": no job header";
        std::ofstream(m_Folder.File("header.xml"), std::ios::binary) << stored.substr(0, pages);
        EXPECT_EQ(RunShell("xmllint --noout " + Path("header.xml")), 0) << stored.substr(0, pages);
        EXPECT_NE(stored.find("<JobName>job.xps</JobName>"), std::string::npos) << stored.substr(0, pages);
        std::ofstream(m_Folder.File("pages.ps"), std::ios::binary) << stored.substr(pages);
        const auto rendered = GhostscriptPages(m_Folder.File("pages.ps"));
        ASSERT_EQ(rendered.size(), 2u) << c.method;
        for (const RenderedPage& page : rendered)
        {
            EXPECT_EQ(page.width, c.width) << c.method;
            EXPECT_EQ(page.height, c.height) << c.method;
            for (size_t side = 0; side < 4; ++side)
                EXPECT_NEAR(page.box[side], c.box[side], 1.0) << c.method << " side " << side;
        }
    }
}

} // namespace
