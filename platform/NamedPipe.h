// Named pipes that carry whole messages between one server (the filter) and one client (the
// print-time dialog program), every wait bounded by a time-out and by extra handles.
//
// A pipe is an AF_UNIX stream socket <folder>/<name>/pipe, <folder> being the TEV_PIPE_DIR
// setting (default /tmp). The folder <name> belongs to the pipe's user, and only that user
// may enter it (mode 0700): no other user can connect first, read what the server sends or
// answer in the user's place. The server builds the folder under a temporary name and moves
// it into place only once its socket listens, and holds a lock on it while the pipe exists,
// so a second pipe of the same name fails while the first exists, and the folder that a
// server which died left behind is taken back by the next one.
//
// A message is a 4-byte little-endian length and that many bytes. (A socket of the message
// type keeps the boundaries itself, but caps a message at the sender's buffer, far below the
// megabyte an unprivileged peer must be able to send.)
#pragma once

#include "Impersonation.h"
#include "WaitableHandle.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class PipeWaitResult
{
    Done,
    TimedOut,
    ExtraHandle, // an extra handle was signalled before the operation could go on
    Broken,      // the other end closed, or the socket failed
    TooLong,     // a message longer than the reader takes
    Failed,      // the wait itself failed, or there is no connection
};

struct PipeWait
{
    PipeWaitResult m_Result = PipeWaitResult::Failed;
    // With ExtraHandle: the index of the handle among the extras.
    size_t m_ExtraIndex = 0;

    bool Succeeded() const { return m_Result == PipeWaitResult::Done; }
};

// For tests only: every finite time-out given to a pipe operation is replaced by what the map
// makes of it, so that tests of the protocol's fixed time-outs need not wait them out. Null
// (the start) waits the time-outs as given.
using PipeTimeoutMap = uint32_t (*)(uint32_t milliseconds);
void SetPipeTimeoutMapForTests(PipeTimeoutMap map);

// The folder the pipes live in: TEV_PIPE_DIR, else /tmp.
std::string PipeFolder();

// One connected end of a pipe. Each operation waits, up to the time-out (INFINITE: without
// one), for the first of: the operation done, an extra handle signalled (in their order), the
// other end gone. An operation that ends half-way leaves the stream unusable: every later one
// fails with Broken.
class CMessageSocket
{
public:
    CMessageSocket() = default;
    // Takes over a connected, non-blocking descriptor.
    explicit CMessageSocket(int descriptor) : m_Fd(descriptor) {}
    ~CMessageSocket();
    CMessageSocket(CMessageSocket&& other) noexcept;
    CMessageSocket& operator=(CMessageSocket&& other) noexcept;

    bool IsOpen() const { return m_Fd >= 0; }
    // Polls readable once a message is coming or the other end has gone.
    WaitableHandle Handle() const { return WaitableHandle{m_Fd}; }
    PipeWait WriteMessage(std::string_view message, std::span<const WaitableHandle> extras, uint32_t milliseconds);
    // A message longer than maxBytes is not read: TooLong.
    PipeWait ReadMessage(std::string& message, size_t maxBytes, std::span<const WaitableHandle> extras,
                         uint32_t milliseconds);
    void Close();

private:
    int m_Fd = -1;
    bool m_Broken = false;
};

// The server's end.
class CNamedPipeServer
{
public:
    CNamedPipeServer() = default;
    ~CNamedPipeServer() { Close(); }
    CNamedPipeServer(const CNamedPipeServer&) = delete;
    CNamedPipeServer& operator=(const CNamedPipeServer&) = delete;

    // Makes the pipe for owner's user (null: the user the calling thread acts as), who alone
    // may connect. False, with the reason in GetLastError: ERROR_PIPE_BUSY while a pipe of
    // that name exists, ERROR_INVALID_NAME for a name that is not one plain file name,
    // ERROR_ACCESS_DENIED when the pipes' folder is one that others could tamper with or the
    // folder cannot be given to the owner, another code for other system failures.
    bool Create(std::string_view name, const UserToken* owner);

    // Waits for a client. Only a process of the pipe's user is taken, and when peerProcess is
    // not 0 only that process; any other client is disconnected, counted, and the wait goes
    // on. A client that connected before the call is taken as well.
    PipeWait Connect(int peerProcess, std::span<const WaitableHandle> extras, uint32_t milliseconds);
    int RefusedClients() const { return m_RefusedClients; }

    // The connected client (closed before Connect succeeded).
    CMessageSocket& Client() { return m_Client; }

    // Disconnects, and removes the pipe with its folder.
    void Close();

private:
    std::string m_Path;
    int m_FolderFd = -1;
    int m_ListenFd = -1;
    uint32_t m_OwnerUid = 0;
    int m_RefusedClients = 0;
    CMessageSocket m_Client;
};

// The client's end: connects to the pipe of that name, whose folder must be the calling
// user's own and closed to everyone else. False with GetLastError as for Create, or
// ERROR_FILE_NOT_FOUND when no such pipe listens.
bool OpenNamedPipe(std::string_view name, CMessageSocket& socket);
