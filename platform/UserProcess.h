// A program started as a user, and its process handle.
//
// The program runs with the user's identity (user, group and supplementary groups; switching
// to another user needs the privilege to do so), exactly the environment it is given, a
// session of its own, standard input, output and error on /dev/null, and no other descriptor
// of the starting process. It is started directly (no shell) from its full path. Its handle
// is a pidfd, which polls readable once the program has ended.
#pragma once

#include "Impersonation.h"
#include "WaitableHandle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CUserProcess
{
public:
    CUserProcess() = default;
    // Ends the program (Terminate).
    ~CUserProcess();
    CUserProcess(const CUserProcess&) = delete;
    CUserProcess& operator=(const CUserProcess&) = delete;

    // Starts path with the arguments (args[0] is the program's own name) as user. False when
    // the program could not be started, with GetLastError (ERROR_FILE_NOT_FOUND,
    // ERROR_ACCESS_DENIED, ...) and the system's words in Error().
    bool Start(const std::string& path, const std::vector<std::string>& args, const UserToken& user,
               const std::vector<std::string>& environment);

    bool Started() const { return m_Pid > 0; }
    int ProcessId() const { return m_Pid; }
    const std::string& Error() const { return m_Error; }
    // Signalled once the program has ended.
    WaitableHandle Handle() const { return WaitableHandle{m_PidFd}; }

    // True once the program has ended, waiting for that up to the time-out.
    bool WaitForEnd(uint32_t milliseconds) const;

    // Ends the program if it still runs (asked first, then forced when it has not ended
    // within a second) and reaps it; nothing once reaped or when never started.
    void Terminate();

    // How the program ended, once reaped: its exit status, or 128 + the signal that ended it.
    std::optional<int> ExitStatus() const { return m_ExitStatus; }

private:
    void Reap();

    int m_Pid = 0;
    int m_PidFd = -1;
    std::optional<int> m_ExitStatus;
    std::string m_Error;
};

// The environment of a program started for a user, from the user's account: HOME, USER,
// LOGNAME, SHELL, and a PATH of the system's program folders.
std::vector<std::string> UserAccountEnvironment(const UserToken& user);
