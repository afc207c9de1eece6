// The network test rig (rig/rig.sh) for GoogleTest programs: whether it can run here, the
// standard rig's printer (ctest fixture "rig"), hosts of a test's own on the test network,
// programs started inside them (the scripted responder, listeners), and their logs.
// Every process started here is ended by the object that started it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TevRig {

struct CommandResult
{
    int status = -1;     // exit status, or -1 when the command did not end normally
    std::string output;  // standard output and standard error together
};

// Runs argv (no shell) and waits for it, at most timeoutSeconds (then it is killed).
CommandResult Run(const std::vector<std::string>& argv, int timeoutSeconds = 120);

// True when the rig can run here: root, inside a network namespace the test command made.
bool Available(std::string& why);

// The rig's state directory (TEV_RIG_STATE, else the build tree's tests/rig-state).
std::string StateDirectory();

// The standard rig's values (TEV_RIG_P1_IPV4, ...) as the fixture wrote them; empty when the
// fixture has not run.
std::map<std::string, std::string> StandardRig();

// Skips the current test unless the rig can run here.
#define TEV_REQUIRE_RIG()                                                                          \
    do                                                                                             \
    {                                                                                              \
        std::string tevRigWhy;                                                                     \
        if (!TevRig::Available(tevRigWhy))                                                         \
            GTEST_SKIP() << "network test rig not available: " << tevRigWhy;                       \
    } while (0)

// Like TEV_REQUIRE_RIG, and also the standard printer of the fixture; fills the map.
#define TEV_REQUIRE_STANDARD_RIG(values)                                                           \
    do                                                                                             \
    {                                                                                              \
        TEV_REQUIRE_RIG();                                                                         \
        values = TevRig::StandardRig();                                                            \
        if (values.empty())                                                                        \
            GTEST_SKIP() << "the standard rig (ctest fixture \"rig\") is not up";                  \
    } while (0)

// A program running inside a rig host. Ended (SIGTERM, then SIGKILL) when destroyed.
class CProcess
{
public:
    CProcess() = default;
    CProcess(const std::string& nameSpace, const std::vector<std::string>& argv, const std::string& outputFile);
    ~CProcess();
    CProcess(CProcess&& other) noexcept;
    CProcess& operator=(CProcess&& other) noexcept;
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    pid_t Pid() const { return m_Pid; }
    bool Running();
    // Ends the program now (idempotent); returns its exit status or -1.
    int End();

private:
    pid_t m_Pid = -1;
    int m_Status = -1;
};

// One namespace "tev-NAME" on the test network (10.77.0.NUM, fd00:77::NUM), removed with
// every process in it when destroyed. NAME is the prefix (2 letters) made unique.
class CHost
{
public:
    explicit CHost(const std::string& prefix);
    ~CHost();
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

    bool Ok() const { return m_Number > 0; }
    const std::string& Name() const { return m_Name; }
    std::string NameSpace() const { return "tev-" + m_Name; }
    int Number() const { return m_Number; }
    std::string Ipv4() const;
    std::string Ipv6() const;
    // One more address pair on the host; returns its number (0 on failure).
    int AddAlias();
    // Runs a command inside the host and waits for it.
    CommandResult RunInside(const std::vector<std::string>& argv, int timeoutSeconds = 120) const;
    const std::string& Error() const { return m_Error; }

private:
    std::string m_Name;
    int m_Number = 0;
    std::string m_Error;
};

std::string Ipv4Of(int number);
std::string Ipv6Of(int number);

// One line of a responder log (flat JSON object), as key → raw value text (strings unquoted).
using LogEntry = std::map<std::string, std::string>;
std::vector<LogEntry> ReadLog(const std::string& path);

// The scripted responder (rig/responder.py) in a host, listening on port 161 of the host's
// IPv4 and IPv6 addresses unless the options name --listen themselves. Started by the
// constructor, which returns once it listens; ended by the destructor.
class CResponder
{
public:
    CResponder(const CHost& host, const std::vector<std::string>& options);
    ~CResponder();

    bool Ok() const { return m_Ok; }
    const std::string& Error() const { return m_Error; }
    const std::string& LogPath() const { return m_LogPath; }
    std::vector<LogEntry> Log() const { return ReadLog(m_LogPath); }
    // Waits (bounded) until the log holds at least count entries; returns the log.
    std::vector<LogEntry> WaitForLog(size_t count, int timeoutMilliseconds = 10000) const;

private:
    std::string m_Directory;
    std::string m_LogPath;
    CProcess m_Process;
    bool m_Ok = false;
    std::string m_Error;
};

} // namespace TevRig
