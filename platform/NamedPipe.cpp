#include "NamedPipe.h"

#include "SystemCodes.h"
#include "ThreadError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSocketName = "pipe";
constexpr size_t kHeaderBytes = 4;
constexpr int kBacklog = 4;

std::atomic<PipeTimeoutMap> g_TimeoutMap{nullptr};

// A deadline from a time-out; INFINITE never passes.
class CDeadline
{
public:
    explicit CDeadline(uint32_t milliseconds)
    {
        if (milliseconds == INFINITE)
            return;
        if (const PipeTimeoutMap map = g_TimeoutMap.load())
            milliseconds = map(milliseconds);
        m_Infinite = false;
        m_At = Clock::now() + std::chrono::milliseconds(milliseconds);
    }

    // What is left for poll: -1 without a deadline.
    int PollTimeout() const
    {
        if (m_Infinite)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_At - Clock::now()).count();
        return left > 0 ? static_cast<int>(std::min<int64_t>(left, INT32_MAX)) : 0;
    }

private:
    bool m_Infinite = true;
    Clock::time_point m_At{};
};

// Waits until fd is ready for `events` (or hung up), an extra handle is signalled or the
// deadline passes. The pipe's own descriptor wins over an extra handle signalled with it, so
// that a message the program sent before it ended is still read.
PipeWait WaitReady(int fd, short events, std::span<const WaitableHandle> extras, const CDeadline& deadline)
{
    std::vector<pollfd> entries;
    entries.reserve(1 + extras.size());
    entries.push_back({fd, events, 0});
    for (const WaitableHandle& extra : extras)
    {
        if (extra.m_Descriptor < 0)
            return {PipeWaitResult::Failed};
        entries.push_back({extra.m_Descriptor, POLLIN, 0});
    }
    for (;;)
    {
        const int ready = poll(entries.data(), entries.size(), deadline.PollTimeout());
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return {PipeWaitResult::Failed};
        }
        if (ready == 0)
            return {PipeWaitResult::TimedOut};
        if (entries[0].revents & (events | POLLHUP | POLLERR))
            return {PipeWaitResult::Done};
        if (entries[0].revents & POLLNVAL)
            return {PipeWaitResult::Failed};
        for (size_t i = 1; i < entries.size(); ++i)
        {
            if (entries[i].revents & POLLIN)
                return {PipeWaitResult::ExtraHandle, i - 1};
            if (entries[i].revents & (POLLERR | POLLNVAL))
                return {PipeWaitResult::Failed};
        }
    }
}

// Moves `size` bytes with `step` (one send or receive of what is left after `moved` bytes),
// waiting for `events` whenever the socket can take or give nothing yet. The other end gone,
// or a failed step, is Broken.
template <typename Step>
PipeWait MoveAll(int fd, short events, size_t size, size_t& moved, Step step, std::span<const WaitableHandle> extras,
                 const CDeadline& deadline)
{
    while (moved < size)
    {
        const ssize_t n = step(moved);
        if (n > 0)
        {
            moved += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            const PipeWait wait = WaitReady(fd, events, extras, deadline);
            if (!wait.Succeeded())
                return wait;
            continue;
        }
        return {PipeWaitResult::Broken};
    }
    return {PipeWaitResult::Done};
}

bool Fail(uint32_t code)
{
    SetLastError(code);
    return false;
}

// One plain file name that is not one of our temporary folders.
bool IsPipeName(std::string_view name)
{
    return !name.empty() && name.size() <= 64 && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The pipes' folder may be shared (like /tmp), but then only its owner may remove or rename
// what others put in it; and its owner must be the system or this process's own user.
bool IsSafeFolder(const std::string& folder)
{
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return false;
    return !(info.st_mode & (S_IWGRP | S_IWOTH)) || (info.st_mode & S_ISVTX);
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The folder of a pipe whose server is gone: nobody holds its lock. Removes it and says
// whether the name is free again.
bool TakeBackAbandonedFolder(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool freed = false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        unlinkat(fd, kSocketName, 0);
        freed = rmdir(path.c_str()) == 0;
    }
    close(fd);
    return freed;
}

// The pipes' folder for a pipe of this name, or false (the thread's error says why) when the
// name or the folder cannot be used.
bool UsableFolderFor(std::string_view name, std::string& folder)
{
    if (!IsPipeName(name))
        return Fail(ERROR_INVALID_NAME);
    folder = PipeFolder();
    if (!IsSafeFolder(folder))
        return Fail(ERROR_ACCESS_DENIED);
    return true;
}

} // namespace

void SetPipeTimeoutMapForTests(PipeTimeoutMap map)
{
    g_TimeoutMap.store(map);
}

std::string PipeFolder()
{
    const char* folder = std::getenv("TEV_PIPE_DIR");
    return folder && *folder ? folder : "/tmp";
}

CMessageSocket::~CMessageSocket()
{
    Close();
}

CMessageSocket::CMessageSocket(CMessageSocket&& other) noexcept : m_Fd(other.m_Fd), m_Broken(other.m_Broken)
{
    other.m_Fd = -1;
}

CMessageSocket& CMessageSocket::operator=(CMessageSocket&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_Fd = other.m_Fd;
        m_Broken = other.m_Broken;
        other.m_Fd = -1;
    }
    return *this;
}

void CMessageSocket::Close()
{
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = -1;
    m_Broken = false;
}

PipeWait CMessageSocket::WriteMessage(std::string_view message, std::span<const WaitableHandle> extras,
                                      uint32_t milliseconds)
{
    if (m_Fd < 0 || message.size() > UINT32_MAX)
        return {PipeWaitResult::Failed};
    if (m_Broken)
        return {PipeWaitResult::Broken};
    const CDeadline deadline(milliseconds);
    std::string frame(kHeaderBytes, '\0');
    const auto length = static_cast<uint32_t>(message.size());
    for (size_t i = 0; i < kHeaderBytes; ++i)
        frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    frame.append(message);

    size_t sent = 0;
    const PipeWait wait = MoveAll(
        m_Fd, POLLOUT, frame.size(), sent,
        [&](size_t done) { return send(m_Fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL); }, extras,
        deadline);
    // A message that went out in part leaves the other end in the middle of it.
    m_Broken = !wait.Succeeded() && (sent > 0 || wait.m_Result == PipeWaitResult::Broken);
    return wait;
}

PipeWait CMessageSocket::ReadMessage(std::string& message, size_t maxBytes, std::span<const WaitableHandle> extras,
                                     uint32_t milliseconds)
{
    message.clear();
    if (m_Fd < 0)
        return {PipeWaitResult::Failed};
    if (m_Broken)
        return {PipeWaitResult::Broken};
    const CDeadline deadline(milliseconds);

    size_t got = 0;
    unsigned char header[kHeaderBytes];
    PipeWait wait = MoveAll(
        m_Fd, POLLIN, kHeaderBytes, got, [&](size_t done) { return recv(m_Fd, header + done, kHeaderBytes - done, 0); },
        extras, deadline);
    if (!wait.Succeeded())
    {
        // The stream stays whole only when no byte of a message came.
        m_Broken = got > 0 || wait.m_Result == PipeWaitResult::Broken;
        return wait;
    }
    uint32_t length = 0;
    for (size_t i = 0; i < kHeaderBytes; ++i)
        length |= static_cast<uint32_t>(header[i]) << (8 * i);
    if (length > maxBytes)
    {
        m_Broken = true;
        return {PipeWaitResult::TooLong};
    }
    message.resize(length);
    got = 0;
    wait = MoveAll(
        m_Fd, POLLIN, length, got, [&](size_t done) { return recv(m_Fd, message.data() + done, length - done, 0); },
        extras, deadline);
    if (!wait.Succeeded())
    {
        message.clear();
        m_Broken = true;
    }
    return wait;
}

bool CNamedPipeServer::Create(std::string_view name, const UserToken* owner)
{
    Close();
    std::string folder;
    if (!UsableFolderFor(name, folder))
        return false;
    const std::string path = folder + "/" + std::string(name);

    std::string temporary = folder + "/." + std::string(name) + ".XXXXXX";
    if (!mkdtemp(temporary.data()))
        return Fail(SystemErrorOfErrno(errno));
    const std::string temporarySocket = temporary + "/" + kSocketName;
    int folderFd = -1;
    int listenFd = -1;
    auto undo = [&](uint32_t code) {
        if (listenFd >= 0)
            close(listenFd);
        unlink(temporarySocket.c_str());
        rmdir(temporary.c_str());
        if (folderFd >= 0)
            close(folderFd);
        return Fail(code);
    };

    folderFd = open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (folderFd < 0 || flock(folderFd, LOCK_EX | LOCK_NB) != 0 || fstat(folderFd, &info) != 0)
        return undo(SystemErrorOfErrno(errno));
    const UserToken user = owner ? *owner : CurrentThreadIdentity();
    // A thread that acts as the owner made the folder the owner's already; otherwise it is
    // given to the owner, or the owner could not enter it.
    const bool giveAway = info.st_uid != user.uid;
    if (giveAway && fchown(folderFd, user.uid, user.gid) != 0)
        return undo(ERROR_ACCESS_DENIED);

    sockaddr_un address;
    if (!FillAddress(temporarySocket, address))
        return undo(ERROR_INVALID_NAME);
    listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return undo(SystemErrorOfErrno(errno));
    if (giveAway && fchownat(folderFd, kSocketName, user.uid, user.gid, AT_SYMLINK_NOFOLLOW) != 0)
        return undo(ERROR_ACCESS_DENIED);
    if (listen(listenFd, kBacklog) != 0)
        return undo(SystemErrorOfErrno(errno));

    // The folder takes the pipe's name only now that the socket listens; a folder of that
    // name that nobody holds is what a server left when it died.
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
    {
        if (errno != EEXIST)
            return undo(SystemErrorOfErrno(errno));
        if (!TakeBackAbandonedFolder(path) ||
            renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
            return undo(ERROR_PIPE_BUSY);
    }
    m_Path = path;
    m_FolderFd = folderFd;
    m_ListenFd = listenFd;
    m_OwnerUid = user.uid;
    m_RefusedClients = 0;
    return true;
}

PipeWait CNamedPipeServer::Connect(int peerProcess, std::span<const WaitableHandle> extras, uint32_t milliseconds)
{
    if (m_ListenFd < 0)
        return {PipeWaitResult::Failed};
    m_Client.Close();
    const CDeadline deadline(milliseconds);
    for (;;)
    {
        const int fd = accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return {PipeWaitResult::Failed};
            const PipeWait wait = WaitReady(m_ListenFd, POLLIN, extras, deadline);
            if (!wait.Succeeded())
                return wait;
            continue;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
            peer.uid == m_OwnerUid && (peerProcess == 0 || peer.pid == peerProcess))
        {
            m_Client = CMessageSocket(fd);
            return {PipeWaitResult::Done};
        }
        close(fd);
        ++m_RefusedClients;
    }
}

void CNamedPipeServer::Close()
{
    m_Client.Close();
    if (m_ListenFd >= 0)
        close(m_ListenFd);
    m_ListenFd = -1;
    if (m_FolderFd >= 0)
    {
        unlinkat(m_FolderFd, kSocketName, 0);
        rmdir(m_Path.c_str());
        // Gives up the lock last, so no one takes the folder for abandoned before it is gone.
        close(m_FolderFd);
    }
    m_FolderFd = -1;
    m_Path.clear();
}

bool OpenNamedPipe(std::string_view name, CMessageSocket& socketEnd)
{
    socketEnd.Close();
    std::string folder;
    if (!UsableFolderFor(name, folder))
        return false;
    const std::string path = folder + "/" + std::string(name);
    // Only the user or the system can have made a folder that is the user's and closed to
    // everyone else, so the socket in it is the server's.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return Fail(SystemErrorOfErrno(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)))
        return Fail(ERROR_ACCESS_DENIED);

    sockaddr_un address;
    if (!FillAddress(path + "/" + kSocketName, address))
        return Fail(ERROR_INVALID_NAME);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(SystemErrorOfErrno(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
    {
        const int error = errno;
        close(fd);
        return Fail(SystemErrorOfErrno(error));
    }
    socketEnd = CMessageSocket(fd);
    return true;
}
