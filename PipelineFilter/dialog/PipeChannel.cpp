/*
 * Wraps a named-pipe server so that each operation records its PipeWait through Finish and returns
 * whether it succeeded. An empty text is swapped for a marker when written and back when read, so
 * an empty message never goes on the wire.
 */
#include "dialog/PipeChannel.h"

namespace {

constexpr std::string_view kNullText = "<null>";

} // namespace

bool PipeChannel::Finish(PipeWait wait)
{
    m_LastWait = wait;
    return wait.Succeeded();
}

bool PipeChannel::Create(std::string_view shortName, const void* userToken)
{
    // Closing first lets Create reuse the object; the name is set only once the pipe exists, so a
    // failed Create leaves Name() empty.
    Close();
    if (!m_Pipe.Create(shortName, static_cast<const UserToken*>(userToken)))
        return Finish({PipeWaitResult::Failed});
    m_Name = shortName;
    return Finish({PipeWaitResult::Done});
}

bool PipeChannel::Connect(int peerProcess, std::span<const WaitableHandle> extraHandles, uint32_t milliseconds)
{
    return Finish(m_Pipe.Connect(peerProcess, extraHandles, milliseconds));
}

bool PipeChannel::WriteMessage(std::string_view text, std::span<const WaitableHandle> extraHandles,
                               uint32_t milliseconds)
{
    return Finish(m_Pipe.Client().WriteMessage(text.empty() ? kNullText : text, extraHandles, milliseconds));
}

bool PipeChannel::ReadMessage(std::string& text, std::span<const WaitableHandle> extraHandles, uint32_t milliseconds)
{
    if (!Finish(m_Pipe.Client().ReadMessage(text, kMaxMessageBytes, extraHandles, milliseconds)))
        return false;
    if (text == kNullText)
        text.clear();
    return true;
}

void PipeChannel::Close()
{
    m_Pipe.Close();
    m_Name.clear();
}
