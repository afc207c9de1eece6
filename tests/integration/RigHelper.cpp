/*
 * Drives the integration rig by running external commands. Run spawns one command, collects its
 * stdout and stderr through a pipe and enforces a deadline. CProcess keeps a long-running command
 * inside a network namespace, and CHost creates and removes hosts through rig.sh. CHost derives
 * each host's addresses and MAC from the number the script prints. CResponder starts the Python
 * responder in a host's namespace and waits for its ready file. All helpers share StateDirectory,
 * which is handed to the script as TEV_RIG_STATE.
 */
#include "RigHelper.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so that children inherit this process's environment.
extern char** environ;

namespace TevRig {

namespace {

const std::string kRigScript = std::string(TEV_RIG_SOURCE_DIR) + "/rig.sh";
const std::string kResponder = std::string(TEV_RIG_SOURCE_DIR) + "/responder.py";

// The pointers refer to the strings inside argv, so the result is usable only while argv lives
// unchanged. The trailing nullptr is the terminator exec requires.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv)
{
    std::vector<char*> result;
    for (const std::string& argument : argv)
        result.push_back(const_cast<char*>(argument.c_str()));
    result.push_back(nullptr);
    return result;
}

// Waits for pid until the deadline; kills it when the deadline passes. Returns the exit
// status or -1.
int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    int status = 0;
    for (;;)
    {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string RigEnvironment()
{
    return "TEV_RIG_STATE=" + StateDirectory();
}

std::vector<std::string> RigCommand(std::initializer_list<std::string> arguments)
{
    // For example, {"host-down", "wk4321c"} becomes /usr/bin/env TEV_RIG_STATE=<state>
    // <source>/rig.sh host-down wk4321c.
    std::vector<std::string> argv{"/usr/bin/env", RigEnvironment(), kRigScript};
    argv.insert(argv.end(), arguments);
    return argv;
}

// Strips only trailing newlines and spaces, so "12\n" becomes "12".
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

CommandResult Run(const std::vector<std::string>& argv, int timeoutSeconds)
{
    CommandResult result;
    int pipeEnds[2];
    // O_CLOEXEC keeps the read end out of the child; the dup2 copies onto 1 and 2 do not carry the
    // flag. On failure the default result is returned unchanged.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    auto args = ArgumentVector(argv);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0)
    {
        ::close(pipeEnds[0]);
        result.output = "cannot start " + argv[0];
        return result;
    }
    // One deadline covers both reading and waiting for exit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{pipeEnds[0], POLLIN, 0};
        // Each wait is at most one second. A poll error ends reading, but the child is still
        // waited for.
        if (::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0)
            break;
        // POLLHUP is included so that a hang-up leads to a read that returns 0 and ends the loop.
        if (!(readable.revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    // If the deadline already passed while reading, WaitUntil kills the child at once. Output read
    // so far is kept.
    result.status = WaitUntil(pid, deadline);
    return result;
}

bool Available(std::string& why)
{
    // The check's trimmed output is returned as the reason when the rig is unavailable.
    const CommandResult check = Run({kRigScript, "check"}, 30);
    why = Trimmed(check.output);
    return check.status == 0;
}

std::string StateDirectory()
{
    const char* state = std::getenv("TEV_RIG_STATE");
    // An unset or empty TEV_RIG_STATE falls back to the build tree.
    return state && *state ? state : std::string(TEV_BINARY_DIR) + "/tests/rig-state";
}

std::map<std::string, std::string> StandardRig()
{
    std::map<std::string, std::string> values;
    std::ifstream file(StateDirectory() + "/rig.env");
    std::string line;
    // The split is at the first '=', so values may contain '='. Lines without '=' are skipped, a
    // later duplicate key overwrites an earlier one, and a missing file yields an empty map.
    while (std::getline(file, line))
    {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

std::string Ipv4Of(int number)
{
    return "10.77.0." + std::to_string(number);
}

std::string Ipv6Of(int number)
{
    // The number is written in decimal, so 12 gives fd00:77::12.
    return "fd00:77::" + std::to_string(number);
}

CProcess::CProcess(const std::string& nameSpace, const std::vector<std::string>& argv, const std::string& outputFile)
{
    // Runs the command in the namespace through ip netns exec.
    std::vector<std::string> full{"ip", "netns", "exec", nameSpace};
    full.insert(full.end(), argv.begin(), argv.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in order: stdout is opened for appending first, then duplicated onto
    // stderr, so both go to the same file.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto args = ArgumentVector(full);
    if (::posix_spawnp(&m_Pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        m_Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

CProcess::~CProcess()
{
    End();
}

CProcess::CProcess(CProcess&& other) noexcept : m_Pid(other.m_Pid), m_Status(other.m_Status)
{
    // The source is left without a pid, so its destructor does not end the moved process.
    other.m_Pid = -1;
}

CProcess& CProcess::operator=(CProcess&& other) noexcept
{
    if (this != &other)
    {
        // Ends any process this object still owns before taking over the other one.
        End();
        m_Pid = other.m_Pid;
        m_Status = other.m_Status;
        other.m_Pid = -1;
    }
    return *this;
}

bool CProcess::Running()
{
    if (m_Pid <= 0)
        return false;
    int status = 0;
    // Reaps an exited child and records its status. Later calls return false without calling
    // waitpid.
    if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid)
    {
        m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_Pid = -1;
        return false;
    }
    return true;
}

int CProcess::End()
{
    if (m_Pid > 0)
    {
        ::kill(m_Pid, SIGTERM);
        // Sends SIGTERM first; WaitUntil sends SIGKILL if the process is still there after 5 s.
        // Repeated calls just return the stored status.
        m_Status = WaitUntil(m_Pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        m_Pid = -1;
    }
    return m_Status;
}

CHost::CHost(const std::string& prefix) : CHost(prefix, HostFamily::Both)
{
}

CHost::CHost(const std::string& prefix, HostFamily family) : m_Family(family)
{
    // Unique among the test processes that run at the same time: prefix, process id, count.
    static int count = 0;
    // For example, prefix "wk", pid 4321 and a third host in this process give "wk4321c". The
    // letter cycles through a to z, so the 27th host reuses 'a'.
    m_Name = prefix.substr(0, 2) + std::to_string(::getpid() % 100000) + static_cast<char>('a' + count++ % 26);
    const std::string& name = m_Name;
    // Any family other than Both uses host-up6.
    const CommandResult up = Run(RigCommand({family == HostFamily::Both ? "host-up" : "host-up6", name}));
    if (up.status != 0)
    {
        m_Error = up.output;
        return;
    }
    const CommandResult number = Run(RigCommand({"host-number", name}));
    // atoi yields 0 for text that is not a number, which the check below reports as an error.
    m_Number = std::atoi(Trimmed(number.output).c_str());
    if (m_Number <= 0)
        m_Error = "host-number printed no number: " + number.output;
}

CHost::~CHost()
{
    // Runs even if host-up failed; its result is ignored.
    Run(RigCommand({"host-down", m_Name}));
}

std::string CHost::Ipv4() const
{
    return Ipv4Of(m_Number);
}

std::string CHost::Ipv6() const
{
    return Ipv6Of(m_Number);
}

int CHost::AddAlias()
{
    const CommandResult alias = Run(RigCommand({"host-alias", m_Name}));
    // Returns the number the script prints, or 0 when the script fails.
    return alias.status == 0 ? std::atoi(Trimmed(alias.output).c_str()) : 0;
}

CommandResult CHost::RunInside(const std::vector<std::string>& argv, int timeoutSeconds) const
{
    std::vector<std::string> full{"ip", "netns", "exec", NameSpace()};
    full.insert(full.end(), argv.begin(), argv.end());
    return Run(full, timeoutSeconds);
}

std::string CHost::Mac() const
{
    char text[32];
    // For example, number 26 gives 02:77:00:00:00:1a.
    std::snprintf(text, sizeof text, "02:77:00:00:00:%02x", m_Number);
    return text;
}

std::string CHost::Ipv6LinkLocal() const
{
    // The interface identifier of MAC 02:77:00:00:00:NN with the universal/local bit flipped.
    char text[32];
    // %x writes the number in hex, so 26 gives fe80::77:ff:fe00:1a.
    std::snprintf(text, sizeof text, "fe80::77:ff:fe00:%x", m_Number);
    return text;
}

CommandResult CHost::StartSnmpsimOnAnyAddress(const std::string& dataDirectory) const
{
    // The longer 180 s timeout leaves time for the simulator to start.
    return Run(RigCommand({"snmpsim-any", m_Name, dataDirectory}), 180);
}

CommandResult CHost::StartSnmpd(const std::string& snmprecFile, const std::string& versions,
                                const std::string& families) const
{
    return Run(RigCommand({"snmpd-up", m_Name, snmprecFile, versions, families}), 180);
}

bool WriteSnmprec(const std::string& path, const PrinterIdentity& printer)
{
    const CommandResult made =
        Run({"/usr/bin/python3", std::string(TEV_RIG_SOURCE_DIR) + "/make-snmprec.py", "--name", printer.name,
             "--descr", printer.description, "--location", printer.location, "--mac", printer.mac, "--output", path});
    return made.status == 0;
}

CBroadcastLock::CBroadcastLock()
{
    ::mkdir(StateDirectory().c_str(), 0755);
    const std::string path = StateDirectory() + "/broadcast.lock";
    m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_Fd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    // Retries a non-blocking exclusive flock every 50 ms for up to four minutes. On timeout m_Fd
    // is -1. The lock is held as long as the descriptor stays open, and it conflicts with other
    // opens of the file even within this process.
    while (::flock(m_Fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ::close(m_Fd);
            m_Fd = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

CBroadcastLock::~CBroadcastLock()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

std::map<std::string, std::string> ExpectedTokens(const std::string& snmprec, const std::string& accounts)
{
    const CommandResult made =
        Run({"/usr/bin/python3", std::string(TEV_RIG_SOURCE_DIR) + "/ticket-tokens.py", snmprec, accounts});
    EXPECT_EQ(made.status, 0) << made.output;
    std::map<std::string, std::string> tokens;
    std::istringstream lines(made.output);
    for (std::string line; std::getline(lines, line);)
    {
        // Splits at the last tab. A line without a tab becomes an entry whose key and value are
        // both the whole line, because npos + 1 wraps to 0.
        const size_t tab = line.rfind('\t');
        tokens[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return tokens;
}

std::vector<LogEntry> ReadLog(const std::string& path)
{
    std::vector<LogEntry> entries;
    std::ifstream file(path);
    std::string line;
    // Every line yields one entry, even an empty one; a missing file yields no entries.
    while (std::getline(file, line))
    {
        // Flat objects only: "key": "text" | number | [list kept raw]
        LogEntry entry;
        size_t at = 0;
        while ((at = line.find('"', at)) != std::string::npos)
        {
            const size_t keyEnd = line.find('"', at + 1);
            // A quoted text not followed by ": " is not a key, so parsing of this line stops.
            if (keyEnd == std::string::npos || line.compare(keyEnd + 1, 2, ": ") != 0)
                break;
            const std::string key = line.substr(at + 1, keyEnd - at - 1);
            size_t valueStart = keyEnd + 3;
            std::string value;
            if (line[valueStart] == '"')
            {
                const size_t valueEnd = line.find('"', valueStart + 1);
                value = line.substr(valueStart + 1, valueEnd - valueStart - 1);
                at = valueEnd + 1;
            }
            else if (line[valueStart] == '[')
            {
                const size_t valueEnd = line.find(']', valueStart);
                value = line.substr(valueStart, valueEnd - valueStart + 1);
                at = valueEnd + 1;
            }
            else
            {
                const size_t valueEnd = line.find_first_of(",}", valueStart);
                value = line.substr(valueStart, valueEnd - valueStart);
                // Stops at the ',' or '}' itself, so the next search starts there.
                at = valueEnd;
            }
            entry[key] = value;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

CResponder::CResponder(const CHost& host, const std::vector<std::string>& options)
{
    if (!host.Ok())
    {
        m_Error = "no host: " + host.Error();
        return;
    }
    m_Directory = StateDirectory() + "/responder-" + host.Name();
    // Clears the earlier responder's files for this host name, so a stale ready file or log cannot
    // count.
    Run({"rm", "-rf", m_Directory});
    ::mkdir(m_Directory.c_str(), 0755);
    m_LogPath = m_Directory + "/requests.log";
    const std::string ready = m_Directory + "/ready";

    std::vector<std::string> argv{"/usr/bin/python3", kResponder, "--log", m_LogPath, "--ready-file", ready};
    bool listens = false;
    // Default listeners on the host's IPv4 and IPv6 addresses at port 161 are added only when the
    // caller gives no --listen option.
    for (const std::string& option : options)
        listens = listens || option == "--listen";
    if (!listens)
    {
        argv.insert(argv.end(), {"--listen", host.Ipv4() + ":161", "--listen", "[" + host.Ipv6() + "]:161"});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    // The move assignment ends any process the member held before.
    m_Process = CProcess(host.NameSpace(), argv, m_Directory + "/output");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms for up to 30 s. An exited responder stops the wait early, and the error
    // then carries its captured output.
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (::access(ready.c_str(), F_OK) == 0)
        {
            m_Ok = true;
            return;
        }
        if (!m_Process.Running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream output(m_Directory + "/output");
    std::stringstream text;
    text << output.rdbuf();
    m_Error = "responder did not start: " + text.str();
    m_Process.End();
}

CResponder::~CResponder()
{
    m_Process.End();
}

// Rereads the whole log through Log() every 20 ms until it holds at least count entries. On
// timeout it returns whatever it has, so callers must check the size and contents.
std::vector<LogEntry> CResponder::WaitForLog(size_t count, int timeoutMilliseconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    std::vector<LogEntry> entries = Log();
    while (entries.size() < count && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        entries = Log();
    }
    return entries;
}

} // namespace TevRig
