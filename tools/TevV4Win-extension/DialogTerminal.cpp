/*
 * Asks questions on the user's terminal. Open checks the device and installs the ending-signal
 * handler, and Ask writes a prompt and reads one line byte by byte while polling the watched
 * descriptor. For a secret, EchoOff saves the terminal's settings in globals that RestoreTerminal,
 * the signal handler and the destructor share; the flag lets only the first of these put the
 * settings back.
 */
#include "DialogTerminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bytes past this many in one line are still read but dropped, so a line holds at most 4096 of
// them.
constexpr size_t kMaxLine = 4096;
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The settings to put back while the echo is off; read by the signal handler.
volatile sig_atomic_t g_EchoOff = 0;
int g_TerminalFd = -1;
termios g_Saved{};

void RestoreTerminal()
{
    if (g_EchoOff)
    {
        tcsetattr(g_TerminalFd, TCSANOW, &g_Saved);
        g_EchoOff = 0;
    }
}

// After restoring, the default action is put back and the signal raised again, so the process
// still ends the way that signal ends it.
void OnEndingSignal(int signal)
{
    RestoreTerminal();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

bool EchoOff(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    g_Saved = settings;
    g_TerminalFd = fd;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // Set before the change is made, so a signal arriving during tcsetattr still puts the saved
    // settings back.
    g_EchoOff = 1;
    // Lines typed ahead stay: they are the next answers.
    if (tcsetattr(fd, TCSADRAIN, &settings) != 0)
    {
        g_EchoOff = 0;
        return false;
    }
    return true;
}

} // namespace

CDialogTerminal::~CDialogTerminal()
{
    RestoreTerminal();
    if (m_Fd >= 0)
        close(m_Fd);
}

bool CDialogTerminal::Open(const std::string& path)
{
    if (path.empty())
        return false;
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    // The descriptor is kept only when it is a character device owned by the calling user and is a
    // terminal; anything else is closed.
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || info.st_uid != getuid() || !isatty(fd))
    {
        close(fd);
        return false;
    }
    m_Fd = fd;
    struct sigaction action
    {
    };
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
    return true;
}

void CDialogTerminal::Write(std::string_view text)
{
    while (!text.empty())
    {
        const ssize_t n = write(m_Fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

TerminalRead CDialogTerminal::Ask(std::string_view prompt, std::string& line, bool secret, WaitableHandle watched)
{
    line.clear();
    if (secret && !EchoOff(m_Fd))
        return TerminalRead::EndOfInput;
    Write(prompt);
    TerminalRead result = TerminalRead::EndOfInput;
    for (;;)
    {
        pollfd entries[2] = {{m_Fd, POLLIN, 0}, {watched.m_Descriptor, POLLIN, 0}};
        // Without a watched descriptor only the terminal is polled, and entries[1].revents stays
        // 0; the -1 waits with no time limit.
        const int ready = poll(entries, watched.m_Descriptor >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        // Any event on the watched descriptor, a hang-up or error included, ends the read before
        // more typed input is taken.
        if (entries[1].revents)
        {
            result = TerminalRead::JobGone;
            break;
        }
        char c;
        const ssize_t n = read(m_Fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        if (c == '\n')
        {
            result = TerminalRead::Line;
            break;
        }
        if (line.size() < kMaxLine)
            line += c;
    }
    if (secret)
    {
        RestoreTerminal();
        // The line end the user typed was not echoed either.
        Write("\n");
    }
    return result;
}
