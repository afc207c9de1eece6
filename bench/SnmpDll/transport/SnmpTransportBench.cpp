// Transport figures against a live agent, run by snmp_transport.sh inside the rig:
//
//   bench_snmp_transport walk ADDRESS ROOT
//     our GetBulk walk of a subtree: "walk_ms=<n> objects=<n> requests=<n> waiting_ms=<n>
//     cpu_ms=<n>". waiting_ms is the time spent inside the requests (send, the agent's answer,
//     the hand-over and the decoding of the answer); the rest of walk_ms is the walk's own
//     handling of the batches. cpu_ms is the processor time of the whole process (all threads).
//
//   bench_snmp_transport gets ADDRESS OID COUNT
//     synchronous GetRequest round trips, ours beside net-snmp's library doing the same loop,
//     in alternating blocks so that both see the same load of the machine:
//     "ours_gets_per_s=<n> netsnmp_gets_per_s=<n> ours_cpu_us_per_get=<n>
//     netsnmp_cpu_us_per_get=<n>".
//
// Without a mode (scripts/bench starts every bench program with benchmark flags) it only says
// that its figures come from the script, so that the run of the other benchmarks is not failed.
#include "ZelCStringConversions.h"
#include "transport/ZelSnmpManager.h"

#include "NetSnmpSession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace ZelSnmp;
using namespace ZelNetwork;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time of the process (every thread), in seconds.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Passes every call to the manager and sums the time the walk spends inside its requests.
class CTimedRequester : public ISnmpRequester
{
public:
    explicit CTimedRequester(CSnmpManager& manager) : m_Manager(manager) {}

    uint32_t QuerySnmp(CSocketContext* socket, RequestKind kind, CSnmpMessage& request, CSnmpMessage& response,
                       int attempts, uint32_t timeoutMs) override
    {
        const auto start = Clock::now();
        const uint32_t r = m_Manager.QuerySnmp(socket, kind, request, response, attempts, timeoutMs);
        m_Waiting += Clock::now() - start;
        ++m_Requests;
        return r;
    }
    uint32_t GetValue(CSocketContext* socket, const CBerDataObjIdString& oid, CSnmpVarbind& result,
                      bool next) override
    {
        return m_Manager.GetValue(socket, oid, result, next);
    }
    bool IsDestinationSet(CSocketContext* socket) const override { return m_Manager.IsDestinationSet(socket); }
    uint32_t TimeoutMs() const override { return m_Manager.TimeoutMs(); }
    int Attempts() const override { return m_Manager.Attempts(); }
    int CurrentVersion() const override { return m_Manager.CurrentVersion(); }
    void SetCurrentVersion(int version) override { m_Manager.SetCurrentVersion(version); }

    Clock::duration m_Waiting{};
    int m_Requests = 0;

private:
    CSnmpManager& m_Manager;
};

// net-snmp's library: one session, synchronous GetRequests.
class CNetSnmpGets
{
public:
    CNetSnmpGets(const std::string& address, const std::string& oidText) : m_Session(address)
    {
        read_objid(oidText.c_str(), m_Name, &m_NameLength);
    }

    bool Get()
    {
        if (!m_Session.Handle())
            return false;
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, m_Name, m_NameLength);
        netsnmp_pdu* response = nullptr;
        const bool answered = snmp_synch_response(m_Session.Handle(), pdu, &response) == STAT_SUCCESS && response &&
                              response->errstat == SNMP_ERR_NOERROR;
        if (response)
            snmp_free_pdu(response);
        return answered;
    }

private:
    bench::CNetSnmpSession m_Session;
    oid m_Name[MAX_OID_LEN]{};
    size_t m_NameLength = MAX_OID_LEN;
};

struct Connection
{
    CSnmpManager manager;
    CSocketContext* socket = nullptr;
};

bool Connect(const std::string& address, Connection& connection)
{
    InetSocketAddress raw;
    if (!StringToInetAddress(address, raw))
        return false;
    const CZelIpAddress destination(raw);
    if (!connection.manager.Start() || !connection.manager.RefreshAdapters())
        return false;
    const auto adapters = connection.manager.ChooseAdapters(destination);
    connection.socket = adapters.empty() ? nullptr : connection.manager.OpenSocket(*adapters.front(), destination);
    connection.manager.SetCurrentVersion(1);
    return connection.socket != nullptr;
}

int RunWalk(const std::string& address, const char* rootText)
{
    Connection connection;
    if (!Connect(address, connection))
        return 1;
    CBerDataObjIdString root;
    root.SetArcsFromText(AtoW(rootText));
    CTimedRequester requester(connection.manager);
    CSnmpMessage result;
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    const uint32_t walked = GetBulkWalk(requester, connection.socket, root, result);
    const double walkMs = Seconds(Clock::now() - start) * 1000;
    const double cpuMs = (CpuSeconds() - cpuStart) * 1000;
    if (walked != 0)
        return 1;
    std::printf("walk_ms=%.1f objects=%zu requests=%d waiting_ms=%.1f cpu_ms=%.1f\n", walkMs,
                result.Varbinds().GetCount(), requester.m_Requests, Seconds(requester.m_Waiting) * 1000, cpuMs);
    return 0;
}

int RunGets(const std::string& address, const char* oidText, int count)
{
    Connection connection;
    if (!Connect(address, connection) || count <= 0)
        return 1;
    CBerDataObjIdString oid;
    oid.SetArcsFromText(AtoW(oidText));
    CNetSnmpGets peer(address, oidText);

    // Ten alternating blocks: a change of the machine's load lands on both sides alike.
    constexpr int kBlocks = 10;
    Clock::duration oursWall{}, peerWall{};
    double oursCpu = 0, peerCpu = 0;
    int oursAnswered = 0, peerAnswered = 0, oursSent = 0, peerSent = 0;
    for (int block = 0; block < kBlocks; ++block)
    {
        const int inBlock = count / kBlocks + (block < count % kBlocks ? 1 : 0);
        double cpu = CpuSeconds();
        auto start = Clock::now();
        for (int i = 0; i < inBlock; ++i)
        {
            CSnmpVarbind value;
            oursAnswered += connection.manager.GetValue(connection.socket, oid, value, false) == 0;
        }
        oursWall += Clock::now() - start;
        oursCpu += CpuSeconds() - cpu;
        oursSent += inBlock;

        cpu = CpuSeconds();
        start = Clock::now();
        for (int i = 0; i < inBlock; ++i)
            peerAnswered += peer.Get();
        peerWall += Clock::now() - start;
        peerCpu += CpuSeconds() - cpu;
        peerSent += inBlock;
    }
    const auto rate = [](int answered, int sent, Clock::duration wall) {
        return answered == sent ? sent / Seconds(wall) : 0.0;
    };
    std::printf("ours_gets_per_s=%.0f netsnmp_gets_per_s=%.0f ours_cpu_us_per_get=%.1f netsnmp_cpu_us_per_get=%.1f\n",
                rate(oursAnswered, oursSent, oursWall), rate(peerAnswered, peerSent, peerWall), oursCpu / oursSent * 1e6,
                peerCpu / peerSent * 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "walk" && argc == 4)
        return RunWalk(argv[2], argv[3]);
    if (mode == "gets" && argc == 5)
        return RunGets(argv[2], argv[3], std::atoi(argv[4]));
    if (mode.empty() || mode.starts_with("--"))
    {
        std::printf("bench_snmp_transport needs a live agent: its figures come from snmp_transport.sh\n");
        return 0;
    }
    std::fprintf(stderr, "usage: %s walk ADDRESS ROOT | gets ADDRESS OID COUNT\n", argv[0]);
    return 2;
}
