/*
 * Tests CUserProcess, which starts a program as a given user and group with an explicit argument
 * list and environment, then waits for it, ends it and reaps it. Each test starts a shell script
 * and reads ProcessId before Terminate and ExitStatus after it. It then checks either what the
 * program saw, through a report file, or what Start reported when the program could not run. The
 * first test needs root; the others run as the test's own user.
 */
#include "UserProcess.h"

#include "SystemCodes.h"
#include "TempFile.h"
#include "ThreadError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// User and group id 65534, used as a user other than root.
constexpr UserToken kNobody{65534, 65534};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The program has been reaped: no child of that number is left.
bool IsReaped(int pid)
{
    // waitpid fails with ECHILD only when no child of that number exists, so the process object
    // must already have waited for it.
    return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(UserProcessTest, TheProgramRunsAsTheUserWithOnlyWhatItIsGiven)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "starting a program as another user needs root";
    CTempFile report;
    // Opened to everyone so the program, running as another user, can write its report.
    chmod(report.Path().c_str(), 0666);
    // A descriptor the starting process forgot to mark: it must not reach the program.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    // Set in this process only; the program gets just the environment given to Start, as the
    // report check shows.
    setenv("TEV_TEST_SECRET", "of the print service", 1);

    CUserProcess process;
    // The shell's own descriptors come last, listed while it holds no other.
    const std::string script = "exec 1>\"$1\"; echo uid=$(id -u) gid=$(id -g) groups=$(id -G); env; "
                               "echo stdin=$(readlink /proc/$$/fd/0); "
                               "echo session=$(cut -d' ' -f6 /proc/$$/stat) pid=$$; echo fds:; ls /proc/$$/fd";
    // The script runs under sh -c with sh as $0 and the report path as $1, and exec 1> sends all
    // later output to the report. Field 6 of /proc/PID/stat is the session id, so a session equal
    // to the pid shows the program leads its own session.
    ASSERT_TRUE(process.Start("/bin/sh", {"sh", "-c", script, "sh", report.Path()}, kNobody,
                              {"LANG=C", "TEV_GIVEN=yes"}))
        << process.Error();
    ASSERT_TRUE(process.WaitForEnd(10000));
    // The id is read before Terminate, after which the object no longer counts as started.
    const int pid = process.ProcessId();
    process.Terminate();
    EXPECT_EQ(process.ExitStatus(), 0);
    EXPECT_TRUE(IsReaped(pid));
    close(leaked);
    unsetenv("TEV_TEST_SECRET");

    const std::vector<std::string> lines = Lines(report.Content());
    EXPECT_TRUE(Contains(lines, "uid=65534 gid=65534 groups=65534")) << report.Content();
    EXPECT_TRUE(Contains(lines, "TEV_GIVEN=yes")) << report.Content();
    EXPECT_EQ(report.Content().find("TEV_TEST_SECRET"), std::string::npos);
    const auto fds = std::find(lines.begin(), lines.end(), "fds:");
    ASSERT_NE(fds, lines.end()) << report.Content();
    // Exactly descriptors 0, 1 and 2: the leaked one must not be among them.
    EXPECT_EQ(std::vector<std::string>(fds + 1, lines.end()), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(Contains(lines, "stdin=/dev/null")) << report.Content();
    EXPECT_TRUE(Contains(lines, "session=" + std::to_string(pid) + " pid=" + std::to_string(pid))) << report.Content();
}

TEST(UserProcessTest, AProgramThatCannotStartIsReportedAndLeavesNothingBehind)
{
    // The test expects this temporary file to lack execute permission, so starting it gives
    // ERROR_ACCESS_DENIED; a relative path gives ERROR_GEN_FAILURE.
    const CTempFile notExecutable("#!/bin/sh\n");
    struct Case
    {
        std::string m_Path;
        uint32_t m_Error;
    } const cases[] = {
        {"/nonexistent/TevV4Win-extension", ERROR_FILE_NOT_FOUND},
        {notExecutable.Path(), ERROR_ACCESS_DENIED},
        {"relative/program", ERROR_GEN_FAILURE},
    };
    // The test's own effective ids, so this case needs no root.
    const UserToken self{static_cast<uint32_t>(geteuid()), static_cast<uint32_t>(getegid())};
    for (const Case& c : cases)
    {
        CUserProcess process;
        EXPECT_FALSE(process.Start(c.m_Path, {"program"}, self, {})) << c.m_Path;
        EXPECT_EQ(GetLastError(), c.m_Error) << c.m_Path;
        EXPECT_FALSE(process.Error().empty());
        EXPECT_FALSE(process.Started());
    }
    // With pid -1, ECHILD means no child at all is left, not even an unreaped one.
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

TEST(UserProcessTest, TheHandleIsSignalledOnceTheProgramEnds)
{
    const UserToken self{static_cast<uint32_t>(geteuid()), static_cast<uint32_t>(getegid())};
    CUserProcess process;
    ASSERT_TRUE(process.Start("/bin/sh", {"sh", "-c", "sleep 0.5; exit 7"}, self, {}));
    // The script sleeps half a second, so the 100 bound runs out first and the 10000 bound sees
    // the end.
    EXPECT_FALSE(process.WaitForEnd(100));
    EXPECT_TRUE(process.WaitForEnd(10000));
    // The handle's descriptor must poll readable at once once the program has ended.
    pollfd ended{process.Handle().m_Descriptor, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 0), 1);
    process.Terminate();
    EXPECT_EQ(process.ExitStatus(), 7);
}

TEST(UserProcessTest, TerminateEndsEvenAProgramThatIgnoresTheRequest)
{
    const UserToken self{static_cast<uint32_t>(geteuid()), static_cast<uint32_t>(getegid())};
    struct Case
    {
        const char* m_Script;
        // ExitStatus reports a program ended by a signal as 128 plus the signal's number.
        int m_Status;
    } const cases[] = {
        {": > \"$1\"; exec sleep 30", 128 + SIGTERM},
        {"trap '' TERM; : > \"$1\"; exec sleep 30", 128 + SIGKILL},
    };
    for (const Case& c : cases)
    {
        // A temporary path that the script creates only after its trap, if any, is set; waiting
        // for the file keeps Terminate from arriving before the trap.
        const std::string ready = CTempFile().Path();
        CUserProcess process;
        ASSERT_TRUE(process.Start("/bin/sh", {"sh", "-c", c.m_Script, "sh", ready}, self, {}));
        // Polls in steps of 10 until the file appears, or stops if the program already ended.
        while (!std::filesystem::exists(ready) && !process.WaitForEnd(10))
        {
        }
        const int pid = process.ProcessId();
        process.Terminate();
        std::filesystem::remove(ready);
        EXPECT_EQ(process.ExitStatus(), c.m_Status) << c.m_Script;
        EXPECT_TRUE(IsReaped(pid));
        // After Terminate the object is no longer started and the child is reaped.
        EXPECT_FALSE(process.Started());
    }
}

} // namespace
