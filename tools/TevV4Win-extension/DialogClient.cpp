/*
 * Carries out the dialog program's side of a message exchange with the print filter over a named
 * pipe. Connect opens the pipe into m_Socket, which every later call reads and writes, so it has
 * to succeed first. ReceiveMessageGroup then reads a start marker with a count, that many messages
 * and an end marker with the same count, replying "OK" to each. SendAnswer sends the answer, and
 * AwaitClose waits a bounded time for the filter's closing message. Empty texts travel as "<null>"
 * in both directions, and Receive and Send map them back and forth.
 */
#include "DialogClient.h"

#include "SystemCodes.h"
#include "ThreadError.h"
#include "dialog/PipeChannel.h"

#include <charconv>

namespace {

constexpr std::string_view kNullText = "<null>";
constexpr std::string_view kGroupStart = "<MessageGroupStart>";
constexpr std::string_view kGroupEnd = "<MessageGroupEnd>";
constexpr std::string_view kReply = "OK";
// The filter closes the exchange within its own time-out after the answer.
constexpr uint32_t kCloseWait = 10000;

// The count after a marker; false when the message is not that marker and a count.
bool ReadCount(std::string_view message, std::string_view marker, size_t& count)
{
    if (message.substr(0, marker.size()) != marker)
        return false;
    const std::string_view digits = message.substr(marker.size());
    // from_chars takes no sign or blank, and the ptr check rejects trailing text.
    // "<MessageGroupStart>12" gives 12, while "<MessageGroupStart>", "<MessageGroupStart>12x" or a
    // count beyond size_t give false.
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

} // namespace

bool CDialogClient::Connect(std::string_view pipeName, std::string& error)
{
    if (OpenNamedPipe(pipeName, m_Socket))
        return true;
    // The reason is read from GetLastError right after the failed open, before another call can
    // replace it.
    switch (GetLastError())
    {
    case ERROR_FILE_NOT_FOUND:
        error = "no print job waits on the channel " + std::string(pipeName);
        break;
    case ERROR_ACCESS_DENIED:
        error = "the channel " + std::string(pipeName) + " is not in a folder of this user's own; refused";
        break;
    default:
        error = "cannot connect to the channel " + std::string(pipeName);
        break;
    }
    return false;
}

bool CDialogClient::Receive(std::string& message)
{
    if (!m_Socket.ReadMessage(message, PipeChannel::kMaxMessageBytes, {}, INFINITE).Succeeded())
        return false;
    if (message == kNullText)
        message.clear();
    return true;
}

bool CDialogClient::Send(std::string_view message)
{
    return m_Socket.WriteMessage(message.empty() ? kNullText : message, {}, INFINITE).Succeeded();
}

bool CDialogClient::ReceiveMessageGroup(std::vector<std::string>& messages, std::string& error)
{
    messages.clear();
    std::string message;
    size_t count = 0;
    // The checks short-circuit, so no OK is sent for a start marker that did not parse.
    if (!Receive(message) || !ReadCount(message, kGroupStart, count) || !Send(kReply))
    {
        error = "the print job did not send its settings";
        return false;
    }
    // The count only says how many messages to expect; they are kept as they come.
    for (size_t i = 0; i < count; ++i)
    {
        if (!Receive(message) || !Send(kReply))
        {
            error = "the print job went away while sending its settings";
            return false;
        }
        messages.push_back(std::move(message));
    }
    size_t endCount = 0;
    // An end marker with any count but the start's is refused, even though every message has
    // already been replied to and kept in messages.
    if (!Receive(message) || !ReadCount(message, kGroupEnd, endCount) || endCount != count || !Send(kReply))
    {
        error = "the print job's settings did not end as announced";
        return false;
    }
    return true;
}

bool CDialogClient::SendAnswer(std::string_view answer)
{
    return Send(answer);
}

void CDialogClient::AwaitClose()
{
    std::string message;
    // The result is ignored: a message, the end of the channel and the time-out all end the wait
    // alike.
    m_Socket.ReadMessage(message, PipeChannel::kMaxMessageBytes, {}, kCloseWait);
}
