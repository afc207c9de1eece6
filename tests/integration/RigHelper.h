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

// Which addresses a host gets on the test network.
enum class HostFamily
{
    Both,     // 10.77.0.NUM, fd00:77::NUM and its link-local address
    Ipv6Only, // fd00:77::NUM and its link-local address, no IPv4 address at all
};

// One namespace "tev-NAME" on the test network (10.77.0.NUM, fd00:77::NUM), removed with
// every process in it when destroyed. NAME is the prefix (2 letters) made unique.
class CHost
{
public:
    explicit CHost(const std::string& prefix);
    CHost(const std::string& prefix, HostFamily family);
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

    bool Ipv6Only() const { return m_Family == HostFamily::Ipv6Only; }
    // The host's MAC address, 02:77:00:00:00:NN.
    std::string Mac() const;
    // The link-local address of the host's interface (from its MAC), without scope.
    std::string Ipv6LinkLocal() const;
    // A printer that answers broadcasts: snmpsimd on the host's wildcard addresses serving the
    // .snmprec files of dataDirectory (file name = community); returns once it answers.
    CommandResult StartSnmpsimOnAnyAddress(const std::string& dataDirectory) const;
    // net-snmp's snmpd on the host's wildcard addresses, serving the system group and MAC of
    // the .snmprec file (file name = community) to the given versions ("v1", "v2c", "any") over
    // the given families ("v4", "v6", "both"). Over IPv4 this snmpd answers unicast requests
    // only (see rig.sh).
    CommandResult StartSnmpd(const std::string& snmprecFile, const std::string& versions,
                             const std::string& families) const;

private:
    std::string m_Name;
    int m_Number = 0;
    std::string m_Error;
    HostFamily m_Family = HostFamily::Both;
};

// The system group and first interface of one simulated printer.
struct PrinterIdentity
{
    std::string name;
    std::string description;
    std::string location;
    std::string mac; // 02:77:...
};

// Writes the .snmprec data of a printer (rig/make-snmprec.py); true on success.
bool WriteSnmprec(const std::string& path, const PrinterIdentity& printer);

// Held by every test whose printers answer broadcasts, or whose checks expect to know every
// answer to a broadcast, so that two such tests running at the same time never see each
// other's printers. The constructor waits (bounded) until the lock is free.
class CBroadcastLock
{
public:
    CBroadcastLock();
    ~CBroadcastLock();
    CBroadcastLock(const CBroadcastLock&) = delete;
    CBroadcastLock& operator=(const CBroadcastLock&) = delete;
    bool Ok() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

std::string Ipv4Of(int number);
std::string Ipv6Of(int number);

// kind + "\t" + name -> the token a job header carries for an accounting name of the rig's
// printer of the family with its password, as rig/ticket-tokens.py computes it from the salts
// in snmprec for the names and passwords of the accounts file.
std::map<std::string, std::string> ExpectedTokens(const std::string& snmprec, const std::string& accounts);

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
