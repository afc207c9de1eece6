// The filter's end of the channel to the print-time dialog program: a named pipe for which
// the filter is the server, moving whole UTF-8 text messages both ways. Every wait also ends,
// unsuccessfully, when one of the caller's extra handles is signalled (the dialog program's
// process handle, the post-filter's shutdown event), so that no wait outlives the program or
// the filter.
//
// The empty text never travels: it is sent as "<null>", and a received "<null>" is the empty
// text. A message is at most 1 MiB; a longer one fails the read.
#pragma once

#include "NamedPipe.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class PipeChannel
{
public:
    static constexpr size_t kMaxMessageBytes = 0x100000;

    PipeChannel() = default;
    ~PipeChannel() { Close(); }
    PipeChannel(const PipeChannel&) = delete;
    PipeChannel& operator=(const PipeChannel&) = delete;

    // Makes the pipe with the short name for the user of the token (a UserToken; null: the
    // user the calling thread acts as). False when it cannot be made, also while a channel of
    // that name exists.
    bool Create(std::string_view shortName, const void* userToken);
    // Waits for the dialog program: a process of the channel's user, and when peerProcess is
    // not 0 that process only (others are turned away and the wait goes on).
    bool Connect(int peerProcess, std::span<const WaitableHandle> extraHandles, uint32_t milliseconds);
    // True when every byte was written.
    bool WriteMessage(std::string_view text, std::span<const WaitableHandle> extraHandles, uint32_t milliseconds);
    bool ReadMessage(std::string& text, std::span<const WaitableHandle> extraHandles, uint32_t milliseconds);
    void Close();

    const std::string& Name() const { return m_Name; }
    // How the last failed operation ended; which extra handle, when one ended it.
    const PipeWait& LastWait() const { return m_LastWait; }
    // Clients turned away while connecting.
    int RefusedClients() const { return m_Pipe.RefusedClients(); }

private:
    bool Finish(PipeWait wait);

    std::string m_Name;
    CNamedPipeServer m_Pipe;
    PipeWait m_LastWait;
};
