// The drawing program's process, with a shell in the program's place: what it inherits (its four
// descriptors and its folder, no others), the limits and identity it runs with, how it dies with
// its parent, is stopped, and is ended by its processor time, and its folder removed after it.
#include "RenderProcess.h"

#include "TempFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class RenderProcessTest : public ::testing::Test
{
protected:
    // Runs the script as the drawing program; its report lines.
    std::vector<std::string> Run(const std::string& script, CRenderProcess::CEnd& end,
                                 const CRenderProcessLimits& limits = {})
    {
        std::ofstream(m_Folder.File("document")) << "the document";
        const int document = open(m_Folder.File("document").c_str(), O_RDONLY | O_CLOEXEC);
        const int output = open(m_Folder.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::filesystem::create_directory(m_Folder.File("tmp"));
        CRenderProcess process;
        std::string error;
        std::vector<std::string> lines;
        EXPECT_TRUE(process.Start("/bin/sh", {"sh", "-c", script}, document, output, limits, m_Folder.File("tmp"),
                                  error))
            << error;
        const std::atomic<bool> running{true};
        for (std::string line; process.NextReport(line, running);)
            lines.push_back(line);
        end = process.Wait(running);
        close(document);
        close(output);
        return lines;
    }

    CTempFolder m_Folder;
};

TEST_F(RenderProcessTest, ItGetsItsDescriptorsItsFolderItsLimitsAndNoMore)
{
    CRenderProcess::CEnd end;
    CRenderProcessLimits limits;
    limits.m_MemoryBytes = uint64_t{512} << 20;
    limits.m_CpuSeconds = 30;
    // A descriptor of the test's own that the program must not get. What a program of its own
    // inherits shows in a child of the shell (the shell keeps descriptors of its own).
    const int mine = open("/dev/null", O_RDONLY);
    const std::vector<std::string> lines = Run(
        "sleep 10 & ls /proc/$!/fd >&3; kill $!; read text; echo \"read $text\" >&3; echo pages >&1; "
        "echo \"core $(ulimit -c) memory $(ulimit -v) cpu $(ulimit -t)\" >&3; "
        "echo \"uid $(id -u) $(grep NoNewPrivs /proc/$$/status | tr -d '\\t')\" >&3; "
        "echo kept > \"$TMPDIR/page\" && echo \"folder $(cat \"$HOME/page\")\" >&3",
        end, limits);
    close(mine);
    EXPECT_EQ(end.m_Status, 0);
    EXPECT_EQ(end.m_Signal, 0);
    const std::vector<std::string> expected = {
        "0", "1", "2", "3", "4",
        "read the document",
        "core 0 memory 524288 cpu 30",
        std::string("uid ") + (geteuid() == 0 ? "65534" : std::to_string(geteuid())) + " NoNewPrivs:1",
        "folder kept",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ReadFile(m_Folder.File("out")), "pages\n");
    // The folder went with the program.
    EXPECT_TRUE(std::filesystem::is_empty(m_Folder.File("tmp")));
}

TEST_F(RenderProcessTest, ItIsEndedByItsProcessorTimeAndByAStop)
{
    CRenderProcess::CEnd end;
    CRenderProcessLimits limits;
    limits.m_CpuSeconds = 1;
    const std::vector<std::string> lines = Run("echo page 1 >&3; while :; do :; done", end, limits);
    EXPECT_EQ(lines, std::vector<std::string>{"page 1"});
    EXPECT_EQ(end.m_Signal, SIGXCPU);

    // A stop ends it at once, wherever it waits.
    std::filesystem::create_directory(m_Folder.File("tmp"));
    const int document = open("/dev/null", O_RDONLY | O_CLOEXEC);
    CRenderProcess process;
    std::string error;
    ASSERT_TRUE(process.Start("/bin/sh", {"sh", "-c", "sleep 60"}, document, document, {}, m_Folder.File("tmp"), error));
    std::atomic<bool> running{true};
    std::thread stopper([&running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        running = false;
    });
    const auto start = std::chrono::steady_clock::now();
    std::string line;
    EXPECT_FALSE(process.NextReport(line, running));
    EXPECT_EQ(process.Wait(running).m_Signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    stopper.join();
    close(document);
}

TEST_F(RenderProcessTest, ItDiesWithItsParent)
{
    // A parent that starts the program and goes without a word.
    int pids[2];
    ASSERT_EQ(pipe(pids), 0);
    std::filesystem::create_directory(m_Folder.File("tmp"));
    const pid_t parent = fork();
    if (parent == 0)
    {
        const int document = open("/dev/null", O_RDONLY);
        CRenderProcess process;
        std::string error;
        std::string line;
        const std::atomic<bool> running{true};
        if (process.Start("/bin/sh", {"sh", "-c", "echo $$ >&3; exec sleep 60"}, document, document, {},
                          m_Folder.File("tmp"), error) &&
            process.NextReport(line, running))
            [[maybe_unused]] const ssize_t written = write(pids[1], (line + "\n").c_str(), line.size() + 1);
        _exit(0);
    }
    close(pids[1]);
    char text[32] = {};
    ASSERT_GT(read(pids[0], text, sizeof text - 1), 0);
    close(pids[0]);
    waitpid(parent, nullptr, 0);
    const pid_t program = std::stoi(text);
    // Gone, or a zombie waiting for the system to reap it.
    bool ended = false;
    for (int i = 0; i < 50 && !ended; ++i)
    {
        const std::string status = ReadFile("/proc/" + std::to_string(program) + "/stat");
        ended = status.empty() || status.find(") Z ") != std::string::npos;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ended);
}

} // namespace
