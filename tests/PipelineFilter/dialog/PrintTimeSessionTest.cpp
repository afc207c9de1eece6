/*
 * Tests the print-time dialog in two layers. The first layer covers the pure helpers: spotting a
 * cancel reply, applying a dialog's answer to the settings, and building the message group sent to
 * the dialog. The second layer runs whole sessions through RunPrintTimeSession, which starts the
 * dialog program as the job's user. That program reads answers from a file named by
 * TEV_DIALOG_ANSWERS or talks on a test terminal named by TEV_DIALOG_TERMINAL. The fixture shares
 * one shutdown event, one settings document and a pipe folder across each test. It clears both
 * variables around every test and resets any timeout map in TearDown. Terminal sessions run on a
 * CSessionThread while the test waits for prompts and types the replies.
 */
#include "dialog/PrintTimeSession.h"

#include "Impersonation.h"
#include "PipeFolderScope.h"
#include "TempFile.h"
#include "TestTerminal.h"
#include "dialog/PipeChannel.h"
#include "frame/UserImpersonation.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// setenv with overwrite 0 keeps a key that is already in the environment. kKeySet is true whenever
// the call succeeded, and tests assert it before they touch protected values such as passwords.
const bool kKeySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0) == 0; }();

// Pairs of user and group ids, later given to setgid and setuid. The fixture must run as root, and
// most sessions run the dialog as nobody.
constexpr UserToken kRoot{0, 0};
constexpr UserToken kNobody{65534, 65534};
// The built dialog program. The first test shows that, by default, DialogProgramPath looks for it
// beside the running executable instead.
const std::string kDialogProgram = std::string(TEV_BINARY_DIR) + "/lib/TevV4Win-extension";

// Scripts that take the dialog program's place to exercise its failures: never connecting, exiting
// early, sending too much, late or damaged replies.
std::string Script(const char* name)
{
    return std::string(TEV_SOURCE_DIR) + "/tests/PipelineFilter/dialog/scripts/" + name;
}

// A job's settings as the post-filter hands them to the dialog.
void FillJobSettings(AllSettingsDocument& settings)
{
    // Job id 12 is what names this job's channel, which later tests see as TevV4WinPipe12 in the
    // pipe folder.
    settings.SetName("PrintTicket Settings");
    settings.JobId().Set(12);
    settings.SetByName("DocumentName", "plan.pdf");
    settings.SetByName("PrinterName", "Plotter");
    settings.SetByName("User", "alice");
    settings.SetByName("Project", "p1");
    settings.SetByName("Quality", "Draft");
    settings.SetByName("Copies", "2");
}

// A protected value in plain form; "(absent)" when the key has none.
std::string PlainValue(const SettingsDocument& settings, std::string_view key)
{
    std::string value;
    // GetValue returns false when the key holds nothing, so an absent value shows as the marker
    // instead of an empty string.
    return settings.GetValue(settings.KeyId(key), value) ? value : "(absent)";
}

int ConnectDirectly(const std::string& path)
{
    // SOCK_CLOEXEC keeps this descriptor out of any program started by exec, such as the dialog
    // scripts.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-initialised, so copying at most size-1 bytes always leaves a
    // terminating zero; longer paths are cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Wraps driver parameters in a minimal print ticket, so the group builder below can find the
// JobData templates in it.
std::string Ticket(const std::string& parameters)
{
    return "<psf:PrintTicket>" + parameters + "</psf:PrintTicket>";
}

// One string parameter under the ns0000 prefix. The value goes in verbatim, so a caller passes
// text that is already XML-escaped, as in the &amp; case.
std::string DriverParameter(const std::string& name, const std::string& value)
{
    return "<psf:ParameterInit name=\"ns0000:" + name + "\"><psf:Value xsi:type=\"xsd:string\">" + value +
           "</psf:Value></psf:ParameterInit>";
}

// The expected path is the directory of the canonical /proc/self/exe plus the program's name.
TEST(PrintTimeAnswerTest, TheDialogProgramIsLookedForBesideTheCodeThatStartsIt)
{
    // Here the filter's code is part of the test program.
    EXPECT_EQ(DialogProgramPath(),
              std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/TevV4Win-extension");
}

TEST(PrintTimeAnswerTest, CancelCountsOnlyWhenItStartsInTheFirstTwentyBytes)
{
    // The tag must begin at offset 0 through 19. With 19 spaces it starts at byte 19 and counts;
    // with 20 it starts at byte 20 and does not. The match is case-sensitive, and the closing
    // bracket must be present.
    const struct
    {
        std::string m_Answer;
        bool m_Cancels;
    } cases[] = {
        {"<Cancel>", true},
        {std::string(19, ' ') + "<Cancel>", true},
        {std::string(20, ' ') + "<Cancel>", false},
        {std::string(19, ' ') + "<Cancel", false},
        {"<cancel>", false},
        {"", false},
        {"23|0|Settings|", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsCancelAnswer(c.m_Answer), c.m_Cancels) << c.m_Answer;
}

// Applying an answer is all or nothing. A rejected text leaves every stored value as it was, and
// an accepted one replaces the whole document.
TEST(PrintTimeAnswerTest, AValidAnswerReplacesEveryValueAnInvalidOneNone)
{
    ASSERT_TRUE(kKeySet);
    AllSettingsDocument answered;
    answered.SetByName("User", "bob");
    answered.SetByName("UserPassword", "s3cret");
    const std::string answer = WriteSettingsText(answered);

    AllSettingsDocument settings;
    FillJobSettings(settings);
    const auto before = settings.StoredValues();
    std::string damaged = answer;
    // Turns "bob" into "cob": one changed byte inside a value is expected to make the whole text
    // invalid.
    damaged[damaged.find("bob")] = 'c';
    // Four rejected forms: the damaged text, an empty text, a cancel reply, and a text cut short
    // at 30 bytes.
    for (const std::string& invalid : {damaged, std::string(), std::string("<Cancel>"), answer.substr(0, 30)})
    {
        EXPECT_FALSE(ApplyDialogAnswer(invalid, settings)) << invalid;
        EXPECT_EQ(settings.StoredValues(), before) << invalid;
    }

    EXPECT_TRUE(ApplyDialogAnswer(answer, settings));
    EXPECT_EQ(settings.StoredValues(), answered.StoredValues());
    EXPECT_EQ(PlainValue(settings, "UserPassword"), "s3cret");
    // Values the answer does not carry are gone, also those the dialog never showed.
    EXPECT_EQ(settings.GetByName("DocumentName"), "Document");
}

// The group is the settings text, then the ticket's JobData0, JobData1 and so on, counting up from
// 0. The count stops at the first missing or empty one, so JobData1 alone adds nothing, and 0, ""
// and 2 add only "zero". Values come back with XML entities decoded.
TEST(PrintTimeAnswerTest, TheGroupIsTheSettingsThenTheTicketsTemplatesFromNumberZero)
{
    AllSettingsDocument settings;
    FillJobSettings(settings);
    const std::string text = WriteSettingsText(settings);
    const struct
    {
        std::string m_Ticket;
        std::vector<std::string> m_Group;
    } cases[] = {
        {"", {text}},
        {Ticket(DriverParameter("JobData1", "one")), {text}},
        {Ticket(DriverParameter("JobData0", "zero") + DriverParameter("JobData1", "one")), {text, "zero", "one"}},
        {Ticket(DriverParameter("JobData0", "zero") + DriverParameter("JobData1", "") +
                DriverParameter("JobData2", "two")),
         {text, "zero"}},
        {Ticket(DriverParameter("JobData0", "a &amp; b")), {text, "a & b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildDialogMessageGroup(c.m_Ticket, settings), c.m_Group) << c.m_Ticket;
}

// A session on a thread of its own, as the job thread runs it while the user types; if the
// test ends early, the session is shut down and waited for.
class CSessionThread
{
public:
    // The thread starts running the session at construction, so the shutdown event must already be
    // in the state the session should see.
    template <typename Run>
    CSessionThread(CEvent& shutdown, Run run) : m_Shutdown(shutdown), m_Thread(run)
    {
    }
    // Still joinable only when the test left before Join, for example through a failed ASSERT.
    // Setting the event makes the session return so the join cannot hang, and a joinable
    // std::thread must not be destroyed.
    ~CSessionThread()
    {
        if (m_Thread.joinable())
        {
            m_Shutdown.Set();
            m_Thread.join();
        }
    }
    CSessionThread(const CSessionThread&) = delete;
    CSessionThread& operator=(const CSessionThread&) = delete;

    // The normal way out. After it the thread is no longer joinable, so the destructor neither
    // sets the event nor joins.
    void Join() { m_Thread.join(); }

private:
    // A reference: the event, the fixture's m_Shutdown, must outlive the thread.
    CEvent& m_Shutdown;
    std::thread m_Thread;
};

class PrintTimeSessionTest : public ::testing::Test
{
protected:
    // A skip in SetUp keeps the body from running. The environment variables are cleared so that
    // each test picks its own answers file or terminal.
    void SetUp() override
    {
        ASSERT_TRUE(kKeySet);
        if (geteuid() != 0)
            GTEST_SKIP() << "starting the dialog as the job's user needs root";
        FillJobSettings(m_Settings);
        unsetenv("TEV_DIALOG_ANSWERS");
        unsetenv("TEV_DIALOG_TERMINAL");
    }

    void TearDown() override
    {
        // Runs before the skip check, so a timeout map set by any test never reaches the next one.
        SetPipeTimeoutMapForTests(nullptr);
        unsetenv("TEV_DIALOG_ANSWERS");
        unsetenv("TEV_DIALOG_TERMINAL");
        if (IsSkipped())
            return;
        // Every way out ends and reaps the program, removes the channel and gives the thread
        // its own identity back.
        EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
        // Only the .report files that scripts write may remain; a leftover channel directory or
        // socket fails here.
        for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path()))
            EXPECT_EQ(entry.path().extension(), ".report") << entry.path();
        // Uid 0 means any impersonation of the job's user on this thread was undone.
        EXPECT_EQ(CurrentThreadIdentity().uid, 0u);
    }

    // A null user exercises the job without a user. The default empty ticket makes the group the
    // settings text alone, and an accepted answer lands in m_Settings.
    PrintTimeOutcome Run(const std::string& program, const UserToken* user, const std::string& ticket = "")
    {
        PrintTimeSessionSetup setup;
        setup.m_UserToken = user;
        setup.m_ShutdownEvent = &m_Shutdown;
        setup.m_ProgramPath = program;
        return RunPrintTimeSession(setup, ticket, m_Settings);
    }

    void UseAnswers(const std::string& text)
    {
        m_Answers = std::make_unique<CTempFile>(text);
        // Mode 0644 lets the dialog program, running as nobody, read a file that root created.
        chmod(m_Answers->Path().c_str(), 0644);
        setenv("TEV_DIALOG_ANSWERS", m_Answers->Path().c_str(), 1);
    }

    CPipeFolderScope m_Folder;
    CEvent m_Shutdown;
    AllSettingsDocument m_Settings;
    std::unique_ptr<CTempFile> m_Answers;
};

TEST_F(PrintTimeSessionTest, TheDialogProgramAnswersFromItsAnswersFileAsTheJobsUser)
{
    // Shows the file's accepted forms: # comments, blank lines and spaces around the equals sign.
    UseAnswers("# a new user and project\nUser=bob\nProject = p2\nUserPassword=s3cret\n\nCopies=3\n");
    const PrintTimeOutcome outcome = Run(kDialogProgram, &kNobody);
    ASSERT_EQ(outcome.m_Result, PrintTimeResult::Accepted) << outcome.m_Reason;
    EXPECT_EQ(m_Settings.GetByName("User"), "bob");
    EXPECT_EQ(m_Settings.GetByName("Project"), "p2");
    EXPECT_EQ(m_Settings.GetByName("Copies"), "3");
    EXPECT_EQ(PlainValue(m_Settings, "UserPassword"), "s3cret");
    // What the user did not change comes back as it went.
    EXPECT_EQ(m_Settings.GetByName("Department"), "");
    EXPECT_EQ(m_Settings.GetByName("Quality"), "Draft");
    EXPECT_EQ(m_Settings.JobId().Get(), 12);
    EXPECT_EQ(m_Settings.Name(), "PrintTicket Settings");
}

TEST_F(PrintTimeSessionTest, AnAnswersFileCancelsOrFailsTheJobAndLeavesTheSettingsAlone)
{
    // Cancel is matched without regard to case, even after other answers. An unknown key, a line
    // without '=', or no source of answers at all make the program exit with status 1. An empty
    // expected reason is found at offset 0 of any reason, so those cases check only the result.
    const struct
    {
        const char* m_Answers;
        PrintTimeResult m_Result;
        const char* m_Reason;
    } cases[] = {
        {"User=bob\ncancel\n", PrintTimeResult::Cancelled, ""},
        {"CANCEL\n", PrintTimeResult::Cancelled, ""},
        {"Colour=Gray\n", PrintTimeResult::Failed, "ended (exit status 1)"},
        {"User bob\n", PrintTimeResult::Failed, "ended (exit status 1)"},
        // Neither answers nor a terminal: the dialog cannot ask anyone.
        {nullptr, PrintTimeResult::Failed, "ended (exit status 1)"},
    };
    const auto before = m_Settings.StoredValues();
    for (const auto& c : cases)
    {
        if (c.m_Answers)
            UseAnswers(c.m_Answers);
        else
            unsetenv("TEV_DIALOG_ANSWERS");
        const PrintTimeOutcome outcome = Run(kDialogProgram, &kNobody);
        const char* answers = c.m_Answers ? c.m_Answers : "(none)";
        EXPECT_EQ(outcome.m_Result, c.m_Result) << answers;
        EXPECT_NE(outcome.m_Reason.find(c.m_Reason), std::string::npos) << outcome.m_Reason;
        EXPECT_EQ(m_Settings.StoredValues(), before) << answers;
    }
}

TEST_F(PrintTimeSessionTest, TheDialogOnTheUsersTerminalReadsPasswordsWithoutEcho)
{
    // The terminal belongs to nobody, so the dialog started as nobody can open it.
    CTestTerminal terminal(kNobody.uid, kNobody.gid);
    setenv("TEV_DIALOG_TERMINAL", terminal.Path().c_str(), 1);
    PrintTimeOutcome outcome;
    // Runs on its own thread because the session blocks until the dialog ends, while this thread
    // must read the prompts and type.
    CSessionThread session(m_Shutdown, [&] { outcome = Run(kDialogProgram, &kNobody); });

    // Prompts in the dialog's order, each with its default in brackets. An empty line keeps the
    // default, so only User, its password and Copies change.
    const std::pair<const char*, const char*> dialog[] = {
        {"User [alice]: ", "carol\n"},
        {"User password [not set]: ", "hunter2\n"},
        {"Project [p1]: ", "\n"},
        {"Project password [not set]: ", "\n"},
        {"Department []: ", "\n"},
        {"Department password [not set]: ", "\n"},
        {"Copies [2]: ", "3\n"},
        {"Color mode [Color]: ", "\n"},
        {"Media []: ", "\n"},
        {"Quality [Draft]: ", "\n"},
        {"Orientation [Portrait]: ", "\n"},
        {"Collation [Default]: ", "\n"},
        {"Scaling (%) [100]: ", "\n"},
        {"Stamp []: ", "\n"},
    };
    EXPECT_TRUE(terminal.WaitFor("\"plan.pdf\" on Plotter"));
    for (const auto& [prompt, keys] : dialog)
    {
        ASSERT_TRUE(terminal.WaitFor(prompt)) << prompt << "\n" << terminal.Shown();
        terminal.Type(keys);
    }
    EXPECT_TRUE(terminal.WaitFor("The job goes on."));
    session.Join();

    ASSERT_EQ(outcome.m_Result, PrintTimeResult::Accepted) << outcome.m_Reason;
    EXPECT_EQ(m_Settings.GetByName("User"), "carol");
    EXPECT_EQ(m_Settings.GetByName("Copies"), "3");
    EXPECT_EQ(m_Settings.GetByName("Project"), "p1");
    EXPECT_EQ(PlainValue(m_Settings, "UserPassword"), "hunter2");
    // The password never appears in what the terminal showed, while ordinary answers do, and echo
    // is on again after the dialog.
    EXPECT_EQ(terminal.Shown().find("hunter2"), std::string::npos) << terminal.Shown();
    EXPECT_NE(terminal.Shown().find("carol"), std::string::npos) << "other answers are echoed";
    EXPECT_TRUE(terminal.Echoes());
}

TEST_F(PrintTimeSessionTest, OnTheTerminalCancelOrTheEndOfInputCancelsAndAShutdownFails)
{
    enum Ending
    {
        kTypeCancel,
        kEndInput,
        kShutDown,
    };
    const struct
    {
        const char* m_Prompt;
        Ending m_Ending;
        PrintTimeResult m_Result;
        const char* m_Reason;
    } cases[] = {
        {"Project [p1]: ", kTypeCancel, PrintTimeResult::Cancelled, ""},
        {"User password [not set]: ", kEndInput, PrintTimeResult::Cancelled, ""},
        {"User password [not set]: ", kShutDown, PrintTimeResult::Failed, "the job was shut down"},
    };
    // Each case runs on a fresh terminal and must leave the settings exactly as they started.
    const auto before = m_Settings.StoredValues();
    for (const auto& c : cases)
    {
        CTestTerminal terminal(kNobody.uid, kNobody.gid);
        setenv("TEV_DIALOG_TERMINAL", terminal.Path().c_str(), 1);
        // Clears the event so that a Set from an earlier case cannot end the new session at once.
        m_Shutdown.Reset();
        PrintTimeOutcome outcome;
        CSessionThread session(m_Shutdown, [&] { outcome = Run(kDialogProgram, &kNobody); });
        bool prompted = false;
        // Steps through the prompts pressing Enter until the case's prompt comes. It stops early
        // if a prompt never shows, and the check below then fails.
        for (const char* prompt : {"User [alice]: ", "User password [not set]: ", "Project [p1]: "})
        {
            prompted = terminal.WaitFor(prompt);
            if (!prompted || std::string_view(prompt) == c.m_Prompt)
                break;
            terminal.Type("\n");
        }
        EXPECT_TRUE(prompted) << terminal.Shown();
        if (c.m_Ending == kTypeCancel)
            terminal.Type("cancel\n");
        else if (c.m_Ending == kEndInput)
            terminal.Type("\x04");
        else
            m_Shutdown.Set();
        session.Join();

        EXPECT_EQ(outcome.m_Result, c.m_Result) << c.m_Prompt << ": " << outcome.m_Reason;
        EXPECT_NE(outcome.m_Reason.find(c.m_Reason), std::string::npos) << outcome.m_Reason;
        EXPECT_EQ(m_Settings.StoredValues(), before);
        // Also a dialog ended while a password was being typed gives the echo back.
        EXPECT_TRUE(terminal.Echoes()) << c.m_Prompt;
    }
}

TEST_F(PrintTimeSessionTest, MisbehavingDialogProgramsFailTheJobWithTheirReason)
{
    // PipeTimeoutMap receives each nominal time-out in milliseconds and returns the one actually
    // waited. The reasons still name the nominal time, for example "5 seconds" for a connect wait
    // mapped to 1000 ms.
    const struct
    {
        std::string m_Program;
        UserToken m_User;
        PipeTimeoutMap m_Timeouts;
        PrintTimeResult m_Result;
        const char* m_Reason;
    } cases[] = {
        {Script("never_connects.py"), kNobody, [](uint32_t ms) { return ms == kDialogConnectTimeout ? 1000u : ms; },
         PrintTimeResult::Failed, "no connection from the print-time dialog program within 5 seconds"},
        {Script("exits_mid_group.py"), kNobody, nullptr, PrintTimeResult::Failed,
         "ended (exit status 3) while the filter waited for its reply"},
        {Script("sends_too_much.py"), kNobody, nullptr, PrintTimeResult::Failed, "longer than 1 MiB"},
        {Script("answers_damaged.py"), kNobody, nullptr, PrintTimeResult::Failed, "do not read as valid"},
        // Every reply comes a second late: within the time-out (here 3 s for 60 s) or not
        // (0.5 s for 60 s).
        {Script("replies_late.py"), kNobody, [](uint32_t ms) { return ms == kDialogMessageTimeout ? 3000u : ms; },
         PrintTimeResult::Accepted, ""},
        {Script("replies_late.py"), kNobody, [](uint32_t ms) { return ms == kDialogMessageTimeout ? 500u : ms; },
         PrintTimeResult::Failed, "no reply from the print-time dialog program within 60 seconds"},
        {"/nonexistent/TevV4Win-extension", kNobody, nullptr, PrintTimeResult::Failed,
         "/nonexistent/TevV4Win-extension cannot be started: No such file or directory"},
        {"", kNobody, nullptr, PrintTimeResult::Failed, "folder of the print-time dialog program is unknown"},
    };
    const auto before = m_Settings.StoredValues();
    for (const auto& c : cases)
    {
        // A null map for the other cases restores the normal time-outs.
        SetPipeTimeoutMapForTests(c.m_Timeouts);
        const PrintTimeOutcome outcome = Run(c.m_Program, &c.m_User);
        EXPECT_EQ(outcome.m_Result, c.m_Result) << c.m_Program << ": " << outcome.m_Reason;
        EXPECT_NE(outcome.m_Reason.find(c.m_Reason), std::string::npos) << c.m_Program << ": " << outcome.m_Reason;
        EXPECT_EQ(m_Settings.StoredValues(), before) << c.m_Program;
    }
}

TEST_F(PrintTimeSessionTest, ConnectionsOfOtherUsersOrProcessesAreRefused)
{
    // Started as root, the program connects as nobody: the channel's folder keeps it out.
    SetPipeTimeoutMapForTests([](uint32_t ms) { return ms == kDialogConnectTimeout ? 3000u : ms; });
    PrintTimeOutcome outcome = Run(Script("connects_as_other_user.py"), &kRoot);
    EXPECT_EQ(outcome.m_Result, PrintTimeResult::Failed);
    EXPECT_NE(outcome.m_Reason.find("no connection"), std::string::npos) << outcome.m_Reason;
    // The script reports the error it got when it tried to reach the channel.
    EXPECT_EQ(ReadFile(m_Folder.Path() + "/TevV4WinPipe12.report"), "PermissionError");

    // The dialog of nobody never connects; the system's user and another process of nobody
    // do, and are turned away.
    const std::string socket = m_Folder.Path() + "/TevV4WinPipe12/pipe";
    std::thread intruders([&] {
        // Waits in 20 ms steps until the session has created its socket.
        while (!std::filesystem::exists(socket))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Past the folder, straight to the socket, as only the system's user can.
        const int asRoot = ConnectDirectly(socket);
        EXPECT_GE(asRoot, 0);
        const pid_t child = fork();
        if (child == 0)
        {
            // Supplementary groups and the group id are dropped before setuid, because once the
            // user id is not root the process may no longer change its groups.
            if (setgroups(0, nullptr) != 0 || setgid(kNobody.gid) != 0 || setuid(kNobody.uid) != 0)
                _exit(100);
            CMessageSocket asNobody;
            // _exit ends the forked copy without running the test program's exit handlers. Exit
            // code 0 means the process of nobody got through to the channel, and the session is
            // expected to refuse it.
            _exit(OpenNamedPipe("TevV4WinPipe12", asNobody) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        close(asRoot);
    });
    // The session counts both intruders, the root connection and the nobody child, as refused
    // connections of other processes.
    outcome = Run(Script("never_connects.py"), &kNobody);
    intruders.join();
    EXPECT_EQ(outcome.m_Result, PrintTimeResult::Failed);
    EXPECT_NE(outcome.m_Reason.find("2 connection(s) of other processes refused"), std::string::npos)
        << outcome.m_Reason;
}

TEST_F(PrintTimeSessionTest, ASecondDialogOfTheSameJobNumberOrAJobWithoutUserFails)
{
    UseAnswers("User=bob\n");
    {
        // Holding a channel with this job's name makes the session's own Create fail; the channel
        // closes at the end of the block.
        PipeChannel open;
        ASSERT_TRUE(open.Create("TevV4WinPipe12", nullptr));
        const PrintTimeOutcome outcome = Run(kDialogProgram, &kNobody);
        EXPECT_EQ(outcome.m_Result, PrintTimeResult::Failed);
        EXPECT_NE(outcome.m_Reason.find("a dialog of the same job number is open"), std::string::npos)
            << outcome.m_Reason;
    }
    const PrintTimeOutcome outcome = Run(kDialogProgram, nullptr);
    EXPECT_EQ(outcome.m_Result, PrintTimeResult::Failed);
    EXPECT_NE(outcome.m_Reason.find("no user"), std::string::npos) << outcome.m_Reason;
    // The answers file says bob, yet User is still alice: neither failed run applied anything.
    EXPECT_EQ(m_Settings.GetByName("User"), "alice");
}

} // namespace
