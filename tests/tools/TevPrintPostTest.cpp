// tev-print ticket and tev-print post as a user runs them: tickets that the post-filter reads,
// jobs through the shipped filter library for a queue of a queue store folder, to a file,
// standard output and a printer's raw port on this machine, jobs that ask the user in the
// print-time dialog (from an answers file or on the terminal), and what the command says and
// returns when something is missing or refused.
#include "RawPortListener.h"
#include "TestTerminal.h"
#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The job has no %%BeginPageSetup, so an ExpandPage run finds no page setup to widen in it, as
// AnExpandJobSaysWhenItFoundNoPageSetupToExpand expects.
const std::string kJob = "%!PS-Adobe-3.0\n%%Pages: 1\n%%Page: 1 1\nnewpath 100 100 moveto 300 300 lineto stroke\n"
                         "showpage\n%%EOF\n";

class TevPrintPostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        std::filesystem::create_directory(m_Folder.File("queues"));
        // SNMP switched off for the queue: its header comes from the query library's default printer.
        Queue("Plotter", "driver=TEV Large Format\nport=IP_10.77.0.5\nport.host=10.77.0.5\n"
                         "data.TevV4DriverSnmpEnabled=REG_DWORD:1\n");
        std::ofstream(m_Folder.File("job.ps"), std::ios::binary) << kJob;
    }

    void Queue(const std::string& name, const std::string& text)
    {
        // TevPrint points TEV_QUEUE_DIR at the queues folder, so a queue is found by the name
        // before .queue.
        std::ofstream(m_Folder.File("queues/" + name + ".queue")) << text;
    }

    // Runs tev-print with the test's settings and m_Environment, and no dialog settings of the
    // test's own; standard error goes to err.txt.
    int TevPrint(const std::string& arguments, const std::string& input = "/dev/null")
    {
        // m_Environment and input are pasted in unquoted, so values holding paths must carry their
        // own quotes, as Path gives them; err.txt is overwritten on each run.
        return RunShell("env -u TEV_DIALOG_ANSWERS -u TEV_DIALOG_TERMINAL TEV_QUEUE_DIR='" + m_Folder.File("queues") +
                        "' TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f " + m_Environment + " " + kTevPrint + " " +
                        arguments + " <" + input + " 2>'" + m_Folder.File("err.txt") + "'");
    }
    std::string Errors() const { return ReadFile(m_Folder.File("err.txt")); }
    std::string Path(const std::string& name) const { return "'" + m_Folder.File(name) + "'"; }

    CTempFolder m_Folder;
    // m_Environment starts empty and keeps whatever a test sets for every later TevPrint call in
    // that test.
    std::string m_Environment;
};

TEST_F(TevPrintPostTest, TicketsCarryTheSettingsAndRefuseWhatTheyCannotTake)
{
    std::ofstream(m_Folder.File("password.txt")) << "s3cret\n";
    EXPECT_EQ(TevPrint("ticket --set Stamp=Draft --set-stdin UserPassword --copies 3 --collate off "
                       "--orientation landscape --media-size 914400,1219200 " +
                           Path("t.xml"),
                       m_Folder.File("password.txt")),
              0)
        << Errors();
    const std::string ticket = ReadFile(m_Folder.File("t.xml"));
    EXPECT_EQ(RunShell("xmllint --noout " + Path("t.xml")), 0);
    for (const char* part : {"psk:Uncollated", "psk:Landscape", "914400", "1219200", ">3</psf:Value>", "JobData1"})
        EXPECT_NE(ticket.find(part), std::string::npos) << part;
    EXPECT_EQ(ticket.find("s3cret"), std::string::npos);

    // named is the text that the refusal message on standard error must contain, usually the key
    // or option at fault.
    struct Case
    {
        const char* arguments;
        const char* named;
    } refused[] = {
        {"ticket --set Colour=Red", "Colour"},
        {"ticket --set Copies=none", "Copies"},
        {"ticket --set MarginSize=5", "MarginSize"},
        {"ticket --set Stamp", "KEY=VALUE"},
        {"ticket --copies 0", "Copies"},
        {"ticket --collate maybe", "--collate"},
        {"ticket --media-size 100", "--media-size"},
        {"ticket --bogus", "--bogus"},
    };
    for (const Case& c : refused)
    {
        // Refused settings and bad options end with status 2, whereas failed jobs elsewhere end
        // with 1.
        EXPECT_EQ(TevPrint(c.arguments), 2) << c.arguments;
        EXPECT_NE(Errors().find(c.named), std::string::npos) << c.arguments << ": " << Errors();
    }
}

TEST_F(TevPrintPostTest, AJobWithoutATicketGoesOutUnchangedAndSaysSo)
{
    EXPECT_EQ(TevPrint("post --queue Plotter " + Path("job.ps") + " " + Path("out.ps")), 0) << Errors();
    // Without --ticket the output must equal the input byte for byte, with no header in front.
    EXPECT_EQ(ReadFile(m_Folder.File("out.ps")), kJob);
    EXPECT_NE(Errors().find("without a header"), std::string::npos) << Errors();
    // Standard input to standard output.
    EXPECT_EQ(TevPrint("post --queue Plotter - - >" + Path("piped.ps"), m_Folder.File("job.ps")), 0) << Errors();
    EXPECT_EQ(ReadFile(m_Folder.File("piped.ps")), kJob);
}

TEST_F(TevPrintPostTest, AnExpandJobSaysWhenItFoundNoPageSetupToExpand)
{
    const std::string expand = "post --queue Plotter --set MarginMethod=ExpandPage --set 'MarginSize=5000;10000' ";
    const std::string cairo = std::string(TEV_SOURCE_DIR) + "/tests/fixtures/postscript/cairo_pages.ps";
    EXPECT_EQ(TevPrint(expand + "'" + cairo + "' " + Path("cairo.prn")), 0) << Errors();
    // The cairo fixture has a page setup to expand, so no "not expanded" warning may appear.
    EXPECT_EQ(Errors().find("not expanded"), std::string::npos) << Errors();
    EXPECT_NE(ReadFile(m_Folder.File("cairo.prn")).find("256.692913 128.346457 cairo_set_page_size"),
              std::string::npos);

    EXPECT_EQ(TevPrint(expand + Path("job.ps") + " " + Path("out.prn")), 0) << Errors();
    EXPECT_NE(Errors().find("not expanded"), std::string::npos) << Errors();
    const std::string out = ReadFile(m_Folder.File("out.prn"));
    // ends_with allows anything in front of the job, but the pages themselves must be unchanged.
    EXPECT_TRUE(out.ends_with(kJob)) << out;
}

TEST_F(TevPrintPostTest, AMissingQueueOrInputFailsWithoutAnOutput)
{
    EXPECT_EQ(TevPrint("post --queue Nowhere " + Path("job.ps") + " " + Path("out.ps")), 1);
    EXPECT_NE(Errors().find("Nowhere"), std::string::npos) << Errors();
    EXPECT_EQ(TevPrint("post --queue Plotter " + Path("missing.ps") + " " + Path("out.ps")), 1);
    EXPECT_NE(Errors().find("missing.ps"), std::string::npos) << Errors();
    // This one check covers both runs: neither the missing queue nor the missing input may create
    // out.ps.
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("out.ps")));
}

TEST_F(TevPrintPostTest, ATicketLargerThanAnyTicketIsRefused)
{
    // One byte past the 64 MiB a ticket may hold (a sparse file: nothing is written).
    std::ofstream(m_Folder.File("huge.xml")).close();
    // 64 << 20 is 67108864 bytes; resize_file extends the empty file by 67108865 bytes without
    // writing data.
    std::filesystem::resize_file(m_Folder.File("huge.xml"), (std::uintmax_t{64} << 20) + 1);
    EXPECT_EQ(TevPrint("post --queue Plotter --ticket " + Path("huge.xml") + " " + Path("job.ps") + " " +
                       Path("out.ps")),
              1);
    EXPECT_NE(Errors().find("too large for a print ticket"), std::string::npos) << Errors();
    // The size is refused before any output is created.
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("out.ps")));
}

TEST_F(TevPrintPostTest, UsageErrorsNameWhatIsWrong)
{
    struct Case
    {
        std::string arguments;
        const char* named;
    } cases[] = {
        {"post " + Path("job.ps") + " " + Path("out.ps"), "--queue"},
        {"post --queue Plotter " + Path("job.ps"), "OUTPUT"},
        {"post --queue Plotter --job-id x " + Path("job.ps") + " " + Path("out.ps"), "--job-id"},
        {"post --queue Plotter --frobnicate " + Path("job.ps") + " " + Path("out.ps"), "--frobnicate"},
        {"post --queue Plotter --set-stdin UserPassword - " + Path("out.ps"), "--set-stdin"},
        {"post --queue Plotter --set Nothing=1 " + Path("job.ps") + " " + Path("out.ps"), "Nothing"},
    };
    for (const Case& c : cases)
    {
        // Every usage error ends with status 2, and its message names the part that is wrong.
        EXPECT_EQ(TevPrint(c.arguments), 2) << c.arguments;
        EXPECT_NE(Errors().find(c.named), std::string::npos) << c.arguments << ": " << Errors();
    }
    // None of the usage errors may have created out.ps.
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("out.ps")));
}

TEST_F(TevPrintPostTest, TheDialogsAnswersGoIntoTheHeaderAndACancellationLeavesNoJob)
{
    const std::string job = "post --queue Plotter --set 'UIFlags=0;1;0;1' --set User=anna " + Path("job.ps") + " " +
                            Path("out.ps");
    // The answers replace User=anna from --set with bob and add a project and a copy count, which
    // the header must then carry.
    std::ofstream(m_Folder.File("answers")) << "User=bob\nProject=Tunnel\nCopies=3\n";
    m_Environment = "TEV_DIALOG_ANSWERS=" + Path("answers");
    ASSERT_EQ(TevPrint(job), 0) << Errors();
    const std::string out = ReadFile(m_Folder.File("out.ps"));
    for (const char* part : {"<User Name=\"bob\">", "<InformationElement Name=\"Tunnel\">",
                             "<NumberOfCopies>3</NumberOfCopies>"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out.substr(0, 2000);
    EXPECT_TRUE(out.ends_with(kJob));
    // out.ps is removed so that the checks below show that the later runs created nothing.
    std::filesystem::remove(m_Folder.File("out.ps"));

    std::ofstream(m_Folder.File("answers")) << "User=bob\ncancel\n";
    // A cancellation ends with status 3 and leaves no output.
    EXPECT_EQ(TevPrint(job), 3) << Errors();
    EXPECT_NE(Errors().find("cancelled"), std::string::npos) << Errors();
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("out.ps")));

    // A dialog that cannot ask anyone fails the job with the reason.
    m_Environment = "TEV_DIALOG_ANSWERS=" + Path("missing");
    EXPECT_EQ(TevPrint(job), 1);
    EXPECT_NE(Errors().find("print-time dialog program ended"), std::string::npos) << Errors();
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("out.ps")));

    // A remote job never asks the user.
    EXPECT_EQ(TevPrint("post --queue Plotter --remote --set 'UIFlags=0;1;0;1' " + Path("job.ps") + " " +
                       Path("out.ps")),
              0)
        << Errors();
}

TEST_F(TevPrintPostTest, TheDialogAsksOnTheTerminalOfStandardInput)
{
    CTestTerminal terminal(getuid(), getgid());
    ASSERT_FALSE(terminal.Path().empty());
    int status = -1;
    std::thread run([&] {
        // status is written in the thread and read only after join, so no second thread touches it
        // at the same time.
        status = TevPrint("post --queue Plotter --set 'UIFlags=0;1;0;1' " + Path("job.ps") + " " + Path("out.ps"),
                          terminal.Path());
    });
    const bool asked = terminal.WaitFor("User [");
    // If the prompt never shows, \x04 ends input on the terminal so that the run stops and join
    // cannot hang.
    terminal.Type(asked ? "cancel\n" : "\x04");
    run.join();
    EXPECT_TRUE(asked) << terminal.Shown() << Errors();
    EXPECT_EQ(status, 3) << Errors();
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("out.ps")));
}

TEST_F(TevPrintPostTest, AJobGoesToAPrintersRawPort)
{
    {
        CRawPortListener printer;
        ASSERT_NE(printer.Port(), 0);
        EXPECT_EQ(TevPrint("post --queue Plotter " + Path("job.ps") + " socket://127.0.0.1:" +
                           std::to_string(printer.Port())),
                  0)
            << Errors();
        // Wait returns when the connection has ended, so Received holds the whole job.
        printer.Wait();
        EXPECT_EQ(printer.Received(), kJob);
        EXPECT_TRUE(printer.EndedCleanly());
    }
    {
        // A job that fails leaves the printer with a reset connection, not a finished job.
        CRawPortListener printer;
        // The environment is empty and standard input is /dev/null, so the dialog this setting
        // asks for has nobody to answer it and the job fails; localhost also checks that a host
        // name is resolved.
        EXPECT_EQ(TevPrint("post --queue Plotter --set 'UIFlags=0;1;0;1' " + Path("job.ps") + " socket://localhost:" +
                           std::to_string(printer.Port())),
                  1);
        printer.Wait();
        EXPECT_EQ(printer.Received(), "");
        EXPECT_FALSE(printer.EndedCleanly());
    }
    // Nobody listens: the job is not written anywhere.
    int port = 0;
    {
        // The listener is opened only to take a free port number and closed at once, so nothing
        // listens on that port afterwards.
        CRawPortListener closed;
        port = closed.Port();
    }
    EXPECT_EQ(TevPrint("post --queue Plotter " + Path("job.ps") + " socket://127.0.0.1:" + std::to_string(port)), 1);
    EXPECT_NE(Errors().find("cannot be reached"), std::string::npos) << Errors();
    for (const char* bad : {"socket://", "socket://host:0", "socket://host:99999", "socket://[::1", "socket://a:b:c"})
    {
        EXPECT_EQ(TevPrint("post --queue Plotter " + Path("job.ps") + " " + bad), 1) << bad;
        EXPECT_NE(Errors().find("socket://HOST"), std::string::npos) << bad << ": " << Errors();
    }
}

// The script feeds 4096 zero bytes every 10 ms into a named pipe without end, sends SIGINT to
// tev-print after one second, stops the feeder and exits with tev-print's status.
TEST_F(TevPrintPostTest, AnInterruptedJobLeavesNoOutput)
{
    // The job arrives slowly through a pipe; the user presses Ctrl-C half-way.
    const std::string script =
        "mkfifo " + Path("slow") + "; (while true; do head -c 4096 /dev/zero; sleep 0.01; done) >" + Path("slow") +
        " & feeder=$!; TEV_QUEUE_DIR='" + m_Folder.File("queues") + "' " + kTevPrint + " post --queue Plotter " +
        Path("slow") + " " + Path("out.ps") + " 2>" + Path("err.txt") +
        " & job=$!; sleep 1; kill -INT $job; wait $job; status=$?; kill $feeder; exit $status";
    std::ofstream(m_Folder.File("interrupt.sh")) << script << "\n";
    // An interrupted job must end with status 1 and report the interruption.
    EXPECT_EQ(RunShell("bash " + Path("interrupt.sh")), 1) << Errors();
    EXPECT_NE(Errors().find("interrupted"), std::string::npos) << Errors();
    EXPECT_FALSE(std::filesystem::exists(m_Folder.File("out.ps")));
    // No file with .tev-print- in its name may remain in the folder after the interruption.
    for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tev-print-"), std::string::npos) << entry.path();
}

} // namespace
