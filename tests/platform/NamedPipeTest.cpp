/*
 * Exercises the named pipe layer, where each pipe is a Unix stream socket at folder/name/pipe
 * inside a pipe folder that CPipeFolderScope sets up for each test. CNamedPipeServer::Create makes
 * a pipe, optionally for another user. Connect then waits for a client from the given process, and
 * OpenNamedPipe opens the client's end. Both ends exchange whole messages through CMessageSocket,
 * with time-outs and extra waitable handles, and report PipeWait results. Failures set
 * GetLastError codes. The tests cover framing, the ways a wait can end, name and folder checks,
 * reclaiming a dead server's pipe and, as root, turning away other users and processes.
 */
#include "NamedPipe.h"

#include "Event.h"
#include "PipeFolderScope.h"
#include "SystemCodes.h"
#include "ThreadError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr UserToken kNobody{65534, 65534};
constexpr const char* kName = "TevV4WinPipe7";

// Runs body in a child process acting as uid and gid; its result is the child's exit status.
template <typename Body>
int RunAs(uid_t uid, gid_t gid, Body body)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // Groups go first, then the gid, then the uid, because after setuid the child could no
        // longer change the other two. Exit status 100 marks a failed switch.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which no exit status in 0 to 255 can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A plain connection to the pipe's socket, past every check of the client's end.
int RawConnect(const std::string& folder, const char* name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // This is the same folder/name/pipe socket path that the dead-server test finds on disk.
    const std::string path = folder + "/" + name + "/pipe";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        const int error = errno;
        close(fd);
        // errno is restored after close so the caller still sees why connect failed.
        errno = error;
        return -1;
    }
    return fd;
}

class NamedPipeTest : public ::testing::Test
{
protected:
    // Clearing the map keeps one test's shortened time-outs from reaching later tests.
    void TearDown() override { SetPipeTimeoutMapForTests(nullptr); }

    // A server of kName for the calling thread's user, and a client connected to it.
    void Connect(CNamedPipeServer& server, CMessageSocket& client)
    {
        ASSERT_TRUE(server.Create(kName, nullptr));
        // The client comes before the server waits for it, and is still taken.
        ASSERT_TRUE(OpenNamedPipe(kName, client));
        // Passing getpid() means only a client from this very process is accepted.
        ASSERT_TRUE(server.Connect(getpid(), {}, 5000).Succeeded());
    }

    CPipeFolderScope m_Folder;
};

TEST_F(NamedPipeTest, MessagesArriveWholeAndInOrderBothWays)
{
    CNamedPipeServer server;
    CMessageSocket client;
    Connect(server, client);

    // Larger than the socket's buffers, so both ends wait on each other half-way.
    const std::vector<std::string> messages = {"", "a", std::string(4096, 'b'), std::string(0x100000, 'c'), "end"};
    std::thread writer([&] {
        for (const std::string& message : messages)
            EXPECT_TRUE(client.WriteMessage(message, {}, 10000).Succeeded());
    });
    for (const std::string& expected : messages)
    {
        std::string message;
        // A limit of 0x100000 exactly fits the largest message, because a message as long as the
        // limit is still read.
        ASSERT_TRUE(server.Client().ReadMessage(message, 0x100000, {}, 10000).Succeeded());
        EXPECT_EQ(message, expected);
    }
    writer.join();

    std::thread reader([&] {
        for (const std::string& expected : messages)
        {
            std::string message;
            EXPECT_TRUE(client.ReadMessage(message, 0x100000, {}, 10000).Succeeded());
            EXPECT_EQ(message, expected);
        }
    });
    for (const std::string& message : messages)
        EXPECT_TRUE(server.Client().WriteMessage(message, {}, 10000).Succeeded());
    reader.join();
}

TEST_F(NamedPipeTest, AMessageLongerThanTheReaderTakesIsNotRead)
{
    CNamedPipeServer server;
    CMessageSocket client;
    Connect(server, client);

    ASSERT_TRUE(client.WriteMessage(std::string(100, 'x'), {}, 1000).Succeeded());
    std::string message;
    EXPECT_TRUE(server.Client().ReadMessage(message, 100, {}, 1000).Succeeded());
    EXPECT_EQ(message.size(), 100u);

    ASSERT_TRUE(client.WriteMessage(std::string(101, 'x'), {}, 1000).Succeeded());
    // 101 bytes against a limit of 100 gives TooLong and leaves message empty.
    EXPECT_EQ(server.Client().ReadMessage(message, 100, {}, 1000).m_Result, PipeWaitResult::TooLong);
    EXPECT_TRUE(message.empty());
    // The stream stands in the middle of that message: nothing after it can be read.
    ASSERT_TRUE(client.WriteMessage("next", {}, 1000).Succeeded());
    EXPECT_EQ(server.Client().ReadMessage(message, 100, {}, 1000).m_Result, PipeWaitResult::Broken);
}

TEST_F(NamedPipeTest, WaitsEndOnTheFirstExtraHandleTheTimeOutOrTheOtherEndGone)
{
    CNamedPipeServer server;
    CMessageSocket client;
    Connect(server, client);
    std::string message;

    CEvent first;
    CEvent second;
    second.Set();
    const WaitableHandle extras[] = {WaitableOf(first), WaitableOf(second)};
    // Only second is set, so the wait ends with ExtraHandle and m_ExtraIndex 1, the position in
    // extras.
    const PipeWait ended = server.Client().ReadMessage(message, 100, extras, 10000);
    EXPECT_EQ(ended.m_Result, PipeWaitResult::ExtraHandle);
    EXPECT_EQ(ended.m_ExtraIndex, 1u);

    // A message that is there wins over a signalled extra handle.
    ASSERT_TRUE(client.WriteMessage("there", {}, 1000).Succeeded());
    EXPECT_TRUE(server.Client().ReadMessage(message, 100, extras, 1000).Succeeded());
    EXPECT_EQ(message, "there");

    // Tests may shorten the time-outs through the layer.
    SetPipeTimeoutMapForTests([](uint32_t) { return 50u; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Client().ReadMessage(message, 100, {}, 60000).m_Result, PipeWaitResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    client.Close();
    // Once the client is closed, a read reports Broken instead of waiting out its time-out.
    EXPECT_EQ(server.Client().ReadMessage(message, 100, {}, 1000).m_Result, PipeWaitResult::Broken);
}

TEST_F(NamedPipeTest, ASecondPipeOfTheSameNameFailsWhileTheFirstExists)
{
    CNamedPipeServer first;
    ASSERT_TRUE(first.Create(kName, nullptr));
    CNamedPipeServer second;
    EXPECT_FALSE(second.Create(kName, nullptr));
    // While the first server holds the name, a second Create of it fails with ERROR_PIPE_BUSY. A
    // different name is unaffected.
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
    CNamedPipeServer other;
    EXPECT_TRUE(other.Create("TevV4WinPipe8", nullptr));

    first.Close();
    // After the first server closes, its name is free again.
    EXPECT_TRUE(second.Create(kName, nullptr));
    second.Close();
    other.Close();
    // Closing every server removes its folder, leaving the pipe folder empty.
    EXPECT_TRUE(m_Folder.IsEmpty());
}

TEST_F(NamedPipeTest, ThePipeOfAServerThatDiedIsTakenBack)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // Dies with its pipe in place, as a crashed filter would.
        auto* server = new CNamedPipeServer;
        _exit(server->Create(kName, nullptr) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(std::filesystem::exists(m_Folder.Path() + "/" + kName + "/pipe"));

    CNamedPipeServer server;
    // Create takes over the leftover pipe of the dead server, and a client can then open it.
    EXPECT_TRUE(server.Create(kName, nullptr));
    CMessageSocket client;
    EXPECT_TRUE(OpenNamedPipe(kName, client));
}

TEST_F(NamedPipeTest, NamesThatAreNotOnePlainFileNameAreRefused)
{
    // An empty name, a leading dot, a slash and a parent reference are each refused by both ends
    // with ERROR_INVALID_NAME.
    for (const char* name : {"", ".hidden", "a/b", "../TevV4WinPipe7"})
    {
        CNamedPipeServer server;
        EXPECT_FALSE(server.Create(name, nullptr)) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << name;
        CMessageSocket client;
        EXPECT_FALSE(OpenNamedPipe(name, client)) << name;
    }
}

TEST_F(NamedPipeTest, AFolderOfPipesThatOthersCouldTamperWithIsRefused)
{
    // Writable by everyone without the sticky bit: anyone could swap a pipe's folder.
    chmod(m_Folder.Path().c_str(), 0777);
    CNamedPipeServer server;
    // Server and client both check the pipe folder's mode, and both fail with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(server.Create(kName, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CMessageSocket client;
    EXPECT_FALSE(OpenNamedPipe(kName, client));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(NamedPipeTest, TheClientTakesOnlyAFolderOfItsOwnClosedToOthers)
{
    // "Open" is a 0755 folder that others may enter, and "Link" is a symbolic link to a real
    // pipe's folder. The client refuses both with ERROR_ACCESS_DENIED. A name with no folder gives
    // ERROR_FILE_NOT_FOUND instead.
    const std::string open = m_Folder.Path() + "/Open";
    mkdir(open.c_str(), 0755);
    const std::string link = m_Folder.Path() + "/Link";
    CNamedPipeServer server;
    ASSERT_TRUE(server.Create(kName, nullptr));
    ASSERT_EQ(symlink((m_Folder.Path() + "/" + kName).c_str(), link.c_str()), 0);

    CMessageSocket client;
    for (const char* name : {"Open", "Link"})
    {
        EXPECT_FALSE(OpenNamedPipe(name, client)) << name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    }
    EXPECT_FALSE(OpenNamedPipe("TevV4WinPipe9", client));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

class NamedPipeUserTest : public NamedPipeTest
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "acting as other users needs root";
    }
};

TEST_F(NamedPipeUserTest, OnlyThePipesUserReachesIt)
{
    CNamedPipeServer server;
    // A pipe created for kNobody gets a folder owned by that uid with mode 0700. lstat checks the
    // folder itself, not a link target.
    ASSERT_TRUE(server.Create(kName, &kNobody));
    struct stat folder;
    ASSERT_EQ(lstat((m_Folder.Path() + "/" + kName).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, kNobody.uid);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    // Another user gets no further than the folder, with our client's end or without.
    const std::string base = m_Folder.Path();
    // A child running as uid 65533 must get ERROR_ACCESS_DENIED from OpenNamedPipe and EACCES from
    // a raw connect. Exit status 1 or 2 shows which check let it through.
    EXPECT_EQ(RunAs(65533, 65533, [&] {
                  CMessageSocket client;
                  if (OpenNamedPipe(kName, client) || GetLastError() != ERROR_ACCESS_DENIED)
                      return 1;
                  return RawConnect(base, kName) < 0 && errno == EACCES ? 0 : 2;
              }),
              0);

    const pid_t child = fork();
    if (child == 0)
    {
        // The child switches to the pipe's user, writes one message and waits for the reply. Its
        // exit status of 0, 1 or 2 shows how far it got.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody.gid) != 0 || setuid(kNobody.uid) != 0)
            _exit(100);
        CMessageSocket client;
        if (!OpenNamedPipe(kName, client) || !client.WriteMessage("from nobody", {}, 5000).Succeeded())
            _exit(1);
        std::string reply;
        _exit(client.ReadMessage(reply, 100, {}, 5000).Succeeded() ? 0 : 2);
    }
    ASSERT_TRUE(server.Connect(child, {}, 5000).Succeeded());
    std::string message;
    EXPECT_TRUE(server.Client().ReadMessage(message, 100, {}, 5000).Succeeded());
    EXPECT_EQ(message, "from nobody");
    EXPECT_TRUE(server.Client().WriteMessage("ok", {}, 5000).Succeeded());
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NamedPipeUserTest, ClientsOfAnotherUserOrProcessAreTurnedAwayAndTheWaitGoesOn)
{
    CNamedPipeServer server;
    ASSERT_TRUE(server.Create(kName, &kNobody));
    // The system's user passes every folder, but is not the pipe's user.
    const int rootClient = RawConnect(m_Folder.Path(), kName);
    ASSERT_GE(rootClient, 0);

    // Two processes of the pipe's user; only the second is the one expected. Each connects
    // in turn and stays until the test lets it go.
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i)
    {
        int connected[2];
        // Each child writes 1 or 0 here after trying to open the pipe. The parent reads this
        // before forking the next child, so the two clients connect in order.
        ASSERT_EQ(pipe(connected), 0);
        const pid_t child = fork();
        if (child == 0)
        {
            close(connected[0]);
            // The child drops its copy of release's write end, because an open write end in the
            // child would keep its own read from ever seeing end-of-file.
            close(release[1]);
            if (setgroups(0, nullptr) != 0 || setgid(kNobody.gid) != 0 || setuid(kNobody.uid) != 0)
                _exit(100);
            CMessageSocket client;
            const char ok = OpenNamedPipe(kName, client) ? 1 : 0;
            (void)!write(connected[1], &ok, 1);
            char done;
            (void)!read(release[0], &done, 1);
            _exit(0);
        }
        close(connected[1]);
        char ok = 0;
        ASSERT_EQ(read(connected[0], &ok, 1), 1);
        close(connected[0]);
        EXPECT_EQ(ok, 1);
        children.push_back(child);
    }

    // Connect expects only the second child. It refuses root's raw client and the first child,
    // counting two refused clients, and keeps waiting until the second child arrives.
    EXPECT_TRUE(server.Connect(children[1], {}, 5000).Succeeded());
    EXPECT_EQ(server.RefusedClients(), 2);

    // Closing release's write end gives every child end-of-file, so each child exits and can be
    // reaped.
    close(release[1]);
    close(release[0]);
    close(rootClient);
    for (const pid_t child : children)
        waitpid(child, nullptr, 0);
}

} // namespace
