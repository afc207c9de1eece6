#include "RenderProcess.h"

#include "ChildStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxReportLine = 4096;
// How often a wait looks at the running flag.
constexpr int kPollMilliseconds = 100;
// The program's descriptors.
constexpr int kDocumentFd = 0;
constexpr int kOutputFd = 1;
constexpr int kErrorFd = 2;
constexpr int kReportFd = 3;
constexpr int kFolderFd = 4;

struct CIdentity
{
    bool m_Drop = false;
    uid_t m_Uid = 65534;
    gid_t m_Gid = 65534;
};

// Root's rights are not the drawing's: it runs as "nobody".
CIdentity DrawingIdentity()
{
    CIdentity identity;
    if (geteuid() != 0)
        return identity;
    identity.m_Drop = true;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    {
        identity.m_Uid = found->pw_uid;
        identity.m_Gid = found->pw_gid;
    }
    return identity;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The child between fork and exec: only calls that are safe there. Reports an errno on
// errorFd when it cannot go on.
[[noreturn]] void RunChild(int errorFd, pid_t parent, const int (&fds)[5], int program, char* const* argv,
                           char* const* envp, const CRenderProcessLimits& limits, const CIdentity& identity)
{
    auto fail = [errorFd](int error) { FailChildStart(errorFd, error); };

    RestoreDefaultSignals();

    // Each descriptor to its place: first all above the places, so none overwrites another.
    int moved[5];
    for (int i = 0; i < 5; ++i)
        if ((moved[i] = fcntl(fds[i], F_DUPFD, 10)) < 0)
            fail(errno);
    for (int i = 0; i < 5; ++i)
        if (dup2(moved[i], i) < 0)
            fail(errno);
    // Nothing else of the job's process goes with it; the error report goes at exec.
    if (syscall(SYS_close_range, 5U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        fail(errno);

    const rlimit noCore{0, 0};
    const rlimit memory{limits.m_MemoryBytes, limits.m_MemoryBytes};
    // SIGXCPU at the limit, SIGKILL shortly after should it be caught.
    const rlimit processor{limits.m_CpuSeconds, limits.m_CpuSeconds + 5};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_AS, &memory) != 0 ||
        setrlimit(RLIMIT_CPU, &processor) != 0)
        fail(errno);
    if (identity.m_Drop && (syscall(SYS_setgroups, 0, nullptr) != 0 ||
                            syscall(SYS_setresgid, identity.m_Gid, identity.m_Gid, identity.m_Gid) != 0 ||
                            syscall(SYS_setresuid, identity.m_Uid, identity.m_Uid, identity.m_Uid) != 0))
        fail(errno);
    // No core dumps, no tracing by others, and no way to gain privileges through exec.
    if (prctl(PR_SET_DUMPABLE, 0) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail(errno);
    // Dies with the job's process, also when that went before this line; after the change of
    // identity, which clears it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail(errno);
    if (getppid() != parent)
        _exit(127);
    // By the descriptor opened before: the program's path may pass folders closed to "nobody".
    syscall(SYS_execveat, program, "", argv, envp, AT_EMPTY_PATH);
    fail(errno);
    _exit(127);
}

} // namespace

CRenderProcess::~CRenderProcess()
{
    if (m_Pid > 0)
    {
        Kill();
        const std::atomic<bool> stopped{false};
        Wait(stopped);
    }
    if (m_Reports >= 0)
        close(m_Reports);
    RemoveFolder();
}

void CRenderProcess::RemoveFolder()
{
    if (m_Folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
    m_Folder.clear();
}

bool CRenderProcess::Start(const std::string& program, const std::vector<std::string>& arguments, int document,
                           int output, const CRenderProcessLimits& limits, const std::string& temporaryParent,
                           std::string& error)
{
    const auto fail = [&error](const std::string& what, int code) {
        error = what + ": " + std::strerror(code);
        return false;
    };
    if (program.empty() || program[0] != '/' || arguments.empty())
        return fail("the drawing program", EINVAL);

    const CIdentity identity = DrawingIdentity();
    std::string folder = temporaryParent + "/tev-render-XXXXXX";
    if (!mkdtemp(folder.data()))
        return fail("no private folder for drawing can be made in " + temporaryParent, errno);
    m_Folder = folder;
    if (identity.m_Drop && chown(folder.c_str(), identity.m_Uid, identity.m_Gid) != 0)
        return fail("the private folder for drawing cannot be given to nobody", errno);

    // The program reaches its folder through the descriptor it gets, not by the folder's path:
    // the path's folders may be closed to "nobody" (a TMPDIR of root's own).
    const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail("the private folder for drawing", errno);
    struct CFolder
    {
        int fd;
        ~CFolder() { close(fd); }
    } folderCloser{folderFd};
    const std::string reachable = "/proc/self/fd/" + std::to_string(kFolderFd);

    // Everything the child needs is made here: after fork only the calling thread lives on.
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environment = {"TMPDIR=" + reachable, "HOME=" + reachable, "LC_ALL=C",
                                            "PATH=/usr/bin:/bin"};
    const std::vector<char*> argv = PointersTo(argumentTexts);
    const std::vector<char*> envp = PointersTo(environment);

    const int programFd = open(program.c_str(), O_PATH | O_CLOEXEC);
    if (programFd < 0)
        return fail("the drawing program " + program + " cannot be started", errno);
    struct CProgram
    {
        int fd;
        ~CProgram() { close(fd); }
    } programCloser{programFd};
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return fail("/dev/null", errno);
    int reports[2];
    int startError[2];
    if (pipe2(reports, O_CLOEXEC) != 0)
    {
        const int code = errno;
        close(null);
        return fail("the drawing program's report pipe", code);
    }
    if (pipe2(startError, O_CLOEXEC) != 0)
    {
        const int code = errno;
        close(null);
        close(reports[0]);
        close(reports[1]);
        return fail("the drawing program's report pipe", code);
    }
    const int fds[5] = {document, output, null, reports[1], folderFd};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(startError[0]);
        RunChild(startError[1], parent, fds, programFd, argv.data(), envp.data(), limits, identity);
    }
    const int forkError = errno;
    close(null);
    close(reports[1]);
    close(startError[1]);
    if (pid < 0)
    {
        close(reports[0]);
        close(startError[0]);
        return fail("the drawing program cannot be started", forkError);
    }
    m_Pid = pid;
    m_Reports = reports[0];

    // The error pipe closes at exec; an errno on it means the program never ran.
    int childError = 0;
    ssize_t got;
    do
        got = read(startError[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    close(startError[0]);
    m_PidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (got == static_cast<ssize_t>(sizeof childError))
        return fail("the drawing program " + program + " cannot be started", childError);
    if (m_PidFd < 0)
        return fail("the drawing program cannot be watched", errno);
    return true;
}

bool CRenderProcess::NextReport(std::string& line, const std::atomic<bool>& running)
{
    while (true)
    {
        if (const size_t end = m_Pending.find('\n'); end != std::string::npos)
        {
            line = m_Pending.substr(0, std::min(end, kMaxReportLine));
            m_Pending.erase(0, end + 1);
            return true;
        }
        if (m_Pending.size() > kMaxReportLine)
            m_Pending.erase(kMaxReportLine);
        if (m_ReportsEnded || m_Reports < 0)
            return false;
        if (!running.load())
        {
            Kill();
            return false;
        }
        pollfd ready{m_Reports, POLLIN, 0};
        const int polled = poll(&ready, 1, kPollMilliseconds);
        if (polled < 0 && errno != EINTR)
            return false;
        if (polled <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(m_Reports, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            m_ReportsEnded = true;
            // A last line without its end still counts.
            if (!m_Pending.empty())
                m_Pending += '\n';
            continue;
        }
        m_Pending.append(buffer, static_cast<size_t>(got));
    }
}

void CRenderProcess::Kill()
{
    if (m_PidFd >= 0)
        syscall(SYS_pidfd_send_signal, m_PidFd, SIGKILL, nullptr, 0);
    else if (m_Pid > 0)
        kill(m_Pid, SIGKILL);
}

CRenderProcess::CEnd CRenderProcess::Wait(const std::atomic<bool>& running)
{
    CEnd end;
    if (m_Pid <= 0)
        return end;
    while (m_PidFd >= 0)
    {
        if (!running.load())
            Kill();
        pollfd ended{m_PidFd, POLLIN, 0};
        if (poll(&ended, 1, kPollMilliseconds) == 1)
            break;
    }
    int status = 0;
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    m_Pid = 0;
    if (m_PidFd >= 0)
        close(m_PidFd);
    m_PidFd = -1;
    if (WIFSIGNALED(status))
        end.m_Signal = WTERMSIG(status);
    else
        end.m_Status = WEXITSTATUS(status);
    RemoveFolder();
    return end;
}
