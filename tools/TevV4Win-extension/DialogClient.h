// The dialog program's end of the exchange with the filter: the message group it receives
// (one reply to each message), the answer it sends, and the filter's closing message.
#pragma once

#include "NamedPipe.h"

#include <string>
#include <string_view>
#include <vector>

class CDialogClient
{
public:
    // Connects to the filter's pipe of that name; false with the reason.
    bool Connect(std::string_view pipeName, std::string& error);

    // The messages between "<MessageGroupStart>N" and "<MessageGroupEnd>N", each replied to;
    // false with the reason when the filter went away or broke the protocol.
    bool ReceiveMessageGroup(std::vector<std::string>& messages, std::string& error);

    // A settings text form, or "<Cancel>".
    bool SendAnswer(std::string_view answer);

    // Waits until the filter closes the exchange ("<CloseApp>" or the end of the channel).
    void AwaitClose();

    // Ready once the filter has sent something or gone away; while the user answers, either
    // means the job no longer waits for the answer.
    WaitableHandle JobHandle() const { return m_Socket.Handle(); }

private:
    bool Receive(std::string& message);
    bool Send(std::string_view message);

    CMessageSocket m_Socket;
};
