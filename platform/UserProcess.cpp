/*
 * Runs a program as a given user in its own session, with its standard descriptors on /dev/null,
 * and tracks it until it ends. Start prepares everything before fork, learns of any setup or exec
 * failure through a close-on-exec pipe, and keeps a pidfd to the child. Terminate escalates from
 * SIGTERM to SIGKILL, and Reap records the exit status. Start and the destructor both call
 * Terminate first, so an object runs one child at a time.
 */
#include "UserProcess.h"

#include "ChildStart.h"
#include "SystemCodes.h"
#include "ThreadError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kGraceMilliseconds = 1000;

struct Account
{
    std::string m_Name;
    std::string m_Home = "/";
    std::string m_Shell = "/bin/sh";
};

Account LookUpAccount(uint32_t uid)
{
    Account account;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Any lookup failure, including an entry too big for the buffer, keeps the defaults and names
    // the account by its decimal uid.
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    {
        account.m_Name = found->pw_name;
        if (found->pw_dir && *found->pw_dir)
            account.m_Home = found->pw_dir;
        if (found->pw_shell && *found->pw_shell)
            account.m_Shell = found->pw_shell;
    }
    else
    {
        account.m_Name = std::to_string(uid);
    }
    return account;
}

// The child between fork and exec: only calls that are safe there, the identity changed by
// the system calls themselves. Reports an errno on errorFd when it cannot go on.
[[noreturn]] void RunChild(int errorFd, const char* path, char* const* argv, char* const* envp, uid_t uid, gid_t gid,
                           const std::vector<gid_t>& groups)
{
    auto fail = [errorFd](int error) { FailChildStart(errorFd, error); };

    RestoreDefaultSignals();
    if (setsid() < 0)
        fail(errno);

    // If open returns one of 0..2, that descriptor is already /dev/null and is neither duplicated
    // onto itself nor closed.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
        fail(errno);
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (fd != null && dup2(null, fd) < 0)
            fail(errno);
    }
    if (null > 2)
        close(null);

    if (geteuid() == 0)
    {
        // The order is groups, then group id, then user id, because after the user id is dropped
        // the other two can no longer be changed.
        if (syscall(SYS_setgroups, groups.size(), groups.data()) != 0 || syscall(SYS_setresgid, gid, gid, gid) != 0 ||
            syscall(SYS_setresuid, uid, uid, uid) != 0)
            fail(errno);
    }
    else if (uid != getuid() || uid != geteuid() || gid != getgid() || gid != getegid())
    {
        // Without root, the child can only keep the identity it already has.
        fail(EPERM);
    }

    // Everything but the standard descriptors goes at exec, the error report with it.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        fail(errno);
    // If execve returns, its errno goes out on errorFd, which close_range only marked.
    execve(path, argv, envp);
    fail(errno);
    _exit(127);
}

// The pointers point into the strings' buffers, so texts must outlive them unchanged. The trailing
// null ends the list for execve.
std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

CUserProcess::~CUserProcess()
{
    Terminate();
}

bool CUserProcess::Start(const std::string& path, const std::vector<std::string>& args, const UserToken& user,
                         const std::vector<std::string>& environment)
{
    Terminate();
    m_ExitStatus.reset();
    m_Error.clear();
    auto fail = [this](int error) {
        m_Error = std::strerror(error);
        SetLastError(SystemErrorOfErrno(error));
        return false;
    };
    // execve searches no PATH, so the path must be absolute, and args must hold at least argv[0].
    if (path.empty() || path[0] != '/' || args.empty())
        return fail(EINVAL);

    // Everything the child needs is made here: after fork only the calling thread lives on,
    // and whatever another thread held locked stays locked.
    std::vector<std::string> argTexts = args;
    std::vector<std::string> envTexts = environment;
    const std::vector<char*> argv = PointersTo(argTexts);
    const std::vector<char*> envp = PointersTo(envTexts);
    const std::vector<gid_t> groups = GroupsOfUser(user.uid, user.gid);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return fail(errno);
    const pid_t pid = fork();
    if (pid < 0)
    {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return fail(error);
    }
    if (pid == 0)
    {
        close(report[0]);
        RunChild(report[1], path.c_str(), argv.data(), envp.data(), static_cast<uid_t>(user.uid),
                 static_cast<gid_t>(user.gid), groups);
    }
    // The parent drops its write end, so the read sees end of file once the child's copy closes at
    // exec.
    close(report[1]);

    // The report pipe closes at exec; an errno on it means the program never ran.
    int childError = 0;
    ssize_t got;
    do
        got = read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    // The child is not reaped yet, so its pid cannot have been taken by another process.
    m_Pid = pid;
    m_PidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const int openError = errno;
    // A full int from the pipe means the program never ran. A failed pidfd_open leaves no handle
    // to the child. In either case the child is reaped here, so no zombie remains.
    if (got == static_cast<ssize_t>(sizeof childError) || m_PidFd < 0)
    {
        if (m_PidFd >= 0)
            close(m_PidFd);
        m_PidFd = -1;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        m_Pid = 0;
        return fail(got == static_cast<ssize_t>(sizeof childError) ? childError : openError);
    }
    return true;
}

bool CUserProcess::WaitForEnd(uint32_t milliseconds) const
{
    if (m_PidFd < 0)
        return m_ExitStatus.has_value();
    pollfd ended{m_PidFd, POLLIN, 0};
    // The timeout is clamped because poll takes an int. A value of 0 only checks.
    int ready;
    do
        ready = poll(&ended, 1, static_cast<int>(std::min<uint32_t>(milliseconds, INT32_MAX)));
    while (ready < 0 && errno == EINTR);
    return ready == 1;
}

void CUserProcess::Terminate()
{
    if (m_Pid <= 0)
        return;
    if (!WaitForEnd(0))
    {
        syscall(SYS_pidfd_send_signal, m_PidFd, SIGTERM, nullptr, 0);
        // The program gets kGraceMilliseconds to end after SIGTERM before SIGKILL is sent.
        if (!WaitForEnd(kGraceMilliseconds))
            syscall(SYS_pidfd_send_signal, m_PidFd, SIGKILL, nullptr, 0);
    }
    Reap();
}

void CUserProcess::Reap()
{
    siginfo_t info{};
    int result;
    do
        result = waitid(P_PIDFD, static_cast<id_t>(m_PidFd), &info, WEXITED);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        m_ExitStatus = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    close(m_PidFd);
    m_PidFd = -1;
    m_Pid = 0;
}

std::vector<std::string> UserAccountEnvironment(const UserToken& user)
{
    const Account account = LookUpAccount(user.uid);
    return {
        "HOME=" + account.m_Home,
        "USER=" + account.m_Name,
        "LOGNAME=" + account.m_Name,
        "SHELL=" + account.m_Shell,
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
}
