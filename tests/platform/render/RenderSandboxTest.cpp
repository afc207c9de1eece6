// The drawing program's confinement, tried in a child process of the test: what its file rules
// let it open (where the kernel has Landlock), and the system calls its filter ends it for.
#include "RenderSandbox.h"

#include "TempFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ending
{
    int status = -1;
    int signal = 0;
};

// Runs `body` in a child that confines itself first; its exit status or the signal that ended it.
Ending InChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    Ending ending;
    if (WIFSIGNALED(status))
        ending.signal = WTERMSIG(status);
    else
        ending.status = WEXITSTATUS(status);
    return ending;
}

bool Opens(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

TEST(RenderSandboxTest, FilesOutsideWhatDrawingReadsAndItsFolderAreClosed)
{
    CTempFolder folder;
    CTempFile document("%PDF-1.7");
    const int documentFd = open(document.Path().c_str(), O_RDONLY | O_CLOEXEC);
    const int folderFd = open(folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(documentFd, 0);
    ASSERT_GE(folderFd, 0);
    std::string how;
    std::string error;
    // Learned in a child, so that the test's own process stays unconfined.
    const Ending landlock = InChild([&] {
        if (!ConfineFiles(documentFd, folderFd, how, error))
            return 10;
        return how.starts_with("Landlock") ? 0 : 11;
    });
    if (landlock.status == 11)
        GTEST_SKIP() << "the kernel offers no Landlock";
    ASSERT_EQ(landlock.status, 0);

    const std::string own = folder.File("page.tmp");
    const Ending ending = InChild([&] {
        if (!ConfineFiles(documentFd, folderFd, how, error))
            return 10;
        int failures = 0;
        // Read: fonts and the libraries, the document through its descriptor's path; written:
        // the private folder. Nothing else, however open its permissions.
        failures += !Opens("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", O_RDONLY);
        failures += !Opens("/proc/self/fd/" + std::to_string(documentFd), O_RDONLY);
        failures += !Opens(own, O_WRONLY | O_CREAT);
        failures += !Opens(folder.Path(), O_RDWR | O_TMPFILE);
        failures += Opens("/etc/hostname", O_RDONLY);
        failures += Opens("/tmp/tev-render-sandbox-test", O_WRONLY | O_CREAT);
        failures += Opens(document.Path(), O_WRONLY);
        return failures;
    });
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.status, 0);
    close(documentFd);
    close(folderFd);
}

TEST(RenderSandboxTest, SystemCallsDrawingNeverNeedsEndTheProgram)
{
    struct Case
    {
        std::string name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"a socket", [] { socket(AF_INET, SOCK_STREAM, 0); }},
        {"a new process", [] { fork(); }},
        {"a program started", [] { execl("/bin/true", "true", nullptr); }},
        {"a signal to another process", [] { kill(getppid(), 0); }},
        {"tracing", [] { syscall(SYS_ptrace, 0, 0, 0, 0); }},
        {"a mount", [] { syscall(SYS_mount, "none", "/tmp", "tmpfs", 0, nullptr); }},
        {"a new namespace", [] { syscall(SYS_unshare, 0); }},
    };
    for (const Case& c : cases)
    {
        const Ending ending = InChild([&] {
            std::string error;
            if (!RefuseSystemCalls(error))
                return 10;
            c.call();
            return 0;
        });
        EXPECT_EQ(ending.signal, SIGSYS) << c.name << " (status " << ending.status << ")";
    }

    // What drawing does goes on: files, memory, threads, and signals to itself.
    const Ending drawing = InChild([] {
        std::string error;
        if (!RefuseSystemCalls(error))
            return 10;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0 ||
            pthread_join(thread, nullptr) != 0)
            return 11;
        if (!Opens("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", O_RDONLY))
            return 12;
        signal(SIGUSR1, SIG_IGN);
        raise(SIGUSR1);
        return 0;
    });
    EXPECT_EQ(drawing.signal, 0);
    EXPECT_EQ(drawing.status, 0);
}

} // namespace
