// The user's terminal, where the dialog asks its questions: lines typed by the user, passwords
// without echo, while it watches for the print job going away. The terminal's settings are
// restored on every way out, also when the program is ended by a signal.
#pragma once

#include "WaitableHandle.h"

#include <string>
#include <string_view>

enum class TerminalRead
{
    Line,       // a line was typed
    EndOfInput, // the user ended the input (or the terminal went away)
    JobGone,    // the watched handle became ready: the job no longer waits for an answer
};

class CDialogTerminal
{
public:
    CDialogTerminal() = default;
    ~CDialogTerminal();
    CDialogTerminal(const CDialogTerminal&) = delete;
    CDialogTerminal& operator=(const CDialogTerminal&) = delete;

    // Opens the terminal at path; only a terminal that belongs to the calling user is taken.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_Fd >= 0; }

    void Write(std::string_view text);
    // Shows the prompt and reads one line, without its line end. For a secret the echo is off
    // before the prompt shows, so nothing typed after it can be echoed.
    TerminalRead Ask(std::string_view prompt, std::string& line, bool secret, WaitableHandle watched);

private:
    int m_Fd = -1;
};
