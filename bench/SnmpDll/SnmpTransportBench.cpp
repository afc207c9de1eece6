// Transport figures against a live agent: the wall time of our GetBulk walk of a subtree,
// and synchronous GetRequest round trips per second, ours beside net-snmp's library doing the
// same loop. Usage: bench_snmp_transport ADDRESS ROOT OID COUNT
// Prints "walk_ms=<n> objects=<n>", "ours_gets_per_s=<n>" and "netsnmp_gets_per_s=<n>".
#include "ZelCStringConversions.h"
#include "ZelSnmpManager.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ZelSnmp;
using namespace ZelNetwork;
using Clock = std::chrono::steady_clock;

namespace {

// Converts any steady-clock duration to fractional seconds, so runs shorter than a second still
// give a usable rate.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times COUNT synchronous v2c GetRequests of one OID over a single net-snmp session and returns
// gets per second, or 0 when the session does not open or any request lacks an error-free answer,
// so a partial run never shows a rate.
double NetSnmpGets(const std::string& address, const std::string& oidText, int count)
{
    init_snmp("tev-bench");
    snmp_session session;
    snmp_sess_init(&session);
    session.peername = const_cast<char*>(address.c_str());
    session.version = SNMP_VERSION_2c;
    session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
    session.community_len = 6;
    // net-snmp counts the timeout in microseconds, so each request waits half a second per try,
    // with up to 10 retries.
    session.timeout = 500000;
    session.retries = 10;
    snmp_session* handle = snmp_open(&session);
    if (!handle)
        return 0;
    oid name[MAX_OID_LEN];
    size_t nameLength = MAX_OID_LEN;
    read_objid(oidText.c_str(), name, &nameLength);
    int answered = 0;
    // The clock starts after the session is open and the OID is parsed, so only the request loop
    // is timed.
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, name, nameLength);
        netsnmp_pdu* response = nullptr;
        if (snmp_synch_response(handle, pdu, &response) == STAT_SUCCESS && response &&
            response->errstat == SNMP_ERR_NOERROR)
            ++answered;
        if (response)
            snmp_free_pdu(response);
    }
    const double seconds = Seconds(Clock::now() - start);
    snmp_close(handle);
    // With every request answered, 1000 gets in 0.25 s give 4000 per second.
    return answered == count ? count / seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s ADDRESS ROOT OID COUNT\n", argv[0]);
        return 2;
    }
    const std::string address = argv[1];
    const int count = std::atoi(argv[4]);
    InetSocketAddress raw;
    if (!StringToInetAddress(address, raw))
        return 2;
    const CZelIpAddress destination(raw);

    CSnmpManager manager;
    // The adapters must be refreshed on a started manager before ChooseAdapters can offer one for
    // the destination; either failure exits with 1.
    if (!manager.Start() || !manager.RefreshAdapters())
        return 1;
    const auto adapters = manager.ChooseAdapters(destination);
    CSocketContext* socket = adapters.empty() ? nullptr : manager.OpenSocket(*adapters.front(), destination);
    if (!socket)
        return 1;
    manager.SetCurrentVersion(1);

    CBerDataObjIdString root;
    root.SetArcsFromText(AtoW(argv[2]));
    CSnmpMessage result;
    auto start = Clock::now();
    // A non-zero result from the walk ends the run with 1 before anything is printed.
    const uint32_t walked = GetBulkWalk(manager, socket, root, result);
    const double walkMs = Seconds(Clock::now() - start) * 1000;
    if (walked != 0)
        return 1;
    std::printf("walk_ms=%.1f objects=%zu\n", walkMs, result.Varbinds().GetCount());

    CBerDataObjIdString oid;
    oid.SetArcsFromText(AtoW(argv[3]));
    int answered = 0;
    start = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        CSnmpVarbind value;
        // A GetValue result of 0 counts as answered, and the comparison adds 1 or 0.
        answered += manager.GetValue(socket, oid, value, false) == 0;
    }
    const double seconds = Seconds(Clock::now() - start);
    std::printf("ours_gets_per_s=%.0f\n", answered == count ? count / seconds : 0.0);
    // The net-snmp loop runs after ours with the same OID text and count.
    std::printf("netsnmp_gets_per_s=%.0f\n", NetSnmpGets(address, argv[3], count));
    return 0;
}
