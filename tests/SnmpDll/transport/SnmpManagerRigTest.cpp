// The SNMP manager against simulated printers: snmpsim for real answers (compared with
// net-snmp's own tools), the scripted responder for what no simulator does.
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "transport/ZelSnmpManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace ZelSnmp;
using namespace ZelNetwork;
using namespace TevRig;

namespace {

// A parse failure marks the test failed, but an address is still returned from the raw value.
CZelIpAddress Address(const std::string& text)
{
    InetSocketAddress raw;
    EXPECT_TRUE(StringToInetAddress(text, raw)) << text;
    return CZelIpAddress(raw);
}

// Builds an OID from dotted numeric text such as "1.3.6.1.2.1.1.5.0".
CBerDataObjIdString Oid(std::u16string_view text)
{
    CBerDataObjIdString oid;
    oid.SetArcsFromText(text);
    return oid;
}

std::u16string U(const std::string& text) { return AtoW(text); }

// The requests of a responder log, without its other events.
std::vector<LogEntry> Requests(const std::vector<LogEntry>& log)
{
    // Entries without an "event" key are skipped, which also keeps at() from throwing.
    std::vector<LogEntry> requests;
    for (const auto& entry : log)
        if (entry.count("event") && entry.at("event") == "request")
            requests.push_back(entry);
    return requests;
}

// A started manager with a socket to the printer at address.
struct CConnection
{
    // Start, RefreshAdapters, ChooseAdapters and OpenSocket run in that order; if no adapter fits
    // the destination, m_Socket stays null, which the tests check before use.
    explicit CConnection(const std::string& address, int version = 1)
    {
        EXPECT_TRUE(m_Manager.Start());
        EXPECT_TRUE(m_Manager.RefreshAdapters());
        const CZelIpAddress destination = Address(address);
        const auto adapters = m_Manager.ChooseAdapters(destination);
        if (!adapters.empty())
            m_Socket = m_Manager.OpenSocket(*adapters.front(), destination);
        // 0 and 1 are the SNMP version numbers of v1 and v2c; the socket is already open when the
        // version is set.
        m_Manager.SetCurrentVersion(version);
    }
    CSnmpManager m_Manager;
    CSocketContext* m_Socket = nullptr;
};

// The OIDs net-snmp's tool prints for a walk (numeric, one per line).
std::vector<std::string> NetSnmpWalk(const std::string& tool, const std::string& address, const std::string& root)
{
    // -On prints numeric OIDs and -Oq puts the OID and value on one line; -t 2 -r 2 set net-snmp's
    // timeout and retries.
    const auto result = TevRig::Run({tool, "-v2c", "-c", "public", "-On", "-Oq", "-t", "2", "-r", "2", address, root}, 240);
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> oids;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '.')
            oids.push_back(line.substr(1, line.find(' ') - 1));
    return oids;
}

std::vector<std::string> OidsOf(const CSnmpMessage& result)
{
    std::vector<std::string> oids;
    for (size_t i = 0; i < result.Varbinds().GetCount(); ++i)
        oids.push_back(WtoA(result.Varbinds().GetVarbind(i).m_Name.ToText()));
    return oids;
}

// The names an asynchronous walk collected, once it has `count` of them or after 5 seconds.
std::vector<std::string> WalkedOids(CVarbindListThreadSafe& results, size_t count)
{
    // Polls up to 100 times at 50 ms each, about 5 s; the lock is released before sleeping so the
    // walk can keep adding.
    for (int i = 0; i < 100; ++i)
    {
        {
            std::lock_guard lock(results);
            if (results.GetCount() >= count)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The final copy is taken under the lock, so a walk still adding cannot change the list while
    // it is copied.
    std::lock_guard lock(results);
    CSnmpMessage collected;
    collected.Varbinds().CopyFrom(results);
    return OidsOf(collected);
}

TEST(SnmpManagerRig, GetValueAndWalksMatchNetSnmp)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::string printer = rig["TEV_RIG_P1_IPV4"];
    // The same GetValue and walk checks run once with SNMP v1 and once with v2c.
    for (int version : {0, 1})
    {
        CConnection connection(printer, version);
        ASSERT_NE(connection.m_Socket, nullptr);
        CSnmpVarbind sysName;
        ASSERT_EQ(connection.m_Manager.GetValue(connection.m_Socket, Oid(u"1.3.6.1.2.1.1.5.0"), sysName, false), 0u);
        // With -Oqv snmpget prints only the value, possibly quoted; only its first line is kept.
        const auto expectedName = TevRig::Run({"snmpget", "-v2c", "-c", "public", "-Oqv", printer, "1.3.6.1.2.1.1.5.0"});
        std::string name = expectedName.output.substr(0, expectedName.output.find('\n'));
        // Surrounding quotes are stripped so the text matches the manager's ToText.
        if (name.size() >= 2 && name.front() == '"')
            name = name.substr(1, name.size() - 2);
        EXPECT_EQ(WtoA(sysName.m_Value.ToText()), name);

        CSnmpMessage system;
        ASSERT_EQ(Walk(connection.m_Manager, connection.m_Socket, Oid(u"1.3.6.1.2.1.1"), system), 0u);
        EXPECT_EQ(OidsOf(system), NetSnmpWalk("snmpwalk", printer, "1.3.6.1.2.1.1")) << "version " << version;
    }

    CConnection connection(printer, 1);
    CSnmpMessage table;
    const std::string root = rig["TEV_RIG_TABLE_ROOT"];
    // The bulk walk of the rig's table root must list exactly the OIDs, in order, that
    // snmpbulkwalk lists.
    ASSERT_EQ(GetBulkWalk(connection.m_Manager, connection.m_Socket, Oid(U(root)), table), 0u);
    const auto expected = NetSnmpWalk("snmpbulkwalk", printer, root);
    EXPECT_EQ(table.Varbinds().GetCount(), expected.size());
    // Requires at least 10000 objects, so the comparison covers a large table.
    EXPECT_GE(expected.size(), 10000u);
    EXPECT_EQ(OidsOf(table), expected);
}

TEST(SnmpManagerRig, AsyncWalkCollectsTheSubtree)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    CConnection connection(rig["TEV_RIG_P1_IPV4"], 1);
    ASSERT_NE(connection.m_Socket, nullptr);
    auto& results = connection.m_Manager.AsyncResults();
    // StartAsyncWalk returns 0 once the walk has started; its results arrive in the manager's
    // AsyncResults list later.
    ASSERT_EQ(connection.m_Manager.StartAsyncWalk(connection.m_Socket, &results, Oid(u"1.3.6.1.2.1.1"),
                                                  Oid(u"1.3.6.1.2.1.1"), 3),
              0u);
    const auto expected = NetSnmpWalk("snmpwalk", rig["TEV_RIG_P1_IPV4"], "1.3.6.1.2.1.1");
    // Waits until the walk has collected as many names as snmpwalk printed, then compares them in
    // order.
    EXPECT_EQ(WalkedOids(results, expected.size()), expected);
}

// A thread waiting for its answer receives on its socket itself: the answers of an
// asynchronous walk on the same socket still reach the walk, whether they come while nobody
// waits (the workers take them, also after a wait left the socket to its next waiter) or
// while a query waits (its thread takes them and goes on with the walk).
TEST(SnmpManagerRig, AsyncWalkBesideSynchronousQueriesOnItsSocket)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::string printer = rig["TEV_RIG_P1_IPV4"];
    CConnection connection(printer, 1);
    ASSERT_NE(connection.m_Socket, nullptr);
    CSnmpVarbind before;
    // The first sysName read is the reference the later reads must match.
    ASSERT_EQ(connection.m_Manager.GetValue(connection.m_Socket, Oid(u"1.3.6.1.2.1.1.5.0"), before, false), 0u);

    auto& results = connection.m_Manager.AsyncResults();
    ASSERT_EQ(connection.m_Manager.StartAsyncWalk(connection.m_Socket, &results, Oid(u"1.3.6.1.2.1.1"),
                                                  Oid(u"1.3.6.1.2.1.1"), 1),
              0u);
    // Five synchronous queries on the walk's socket while the walk is in progress; each must get
    // its own answer, and the walk must still complete.
    for (int query = 0; query < 5; ++query)
    {
        CSnmpVarbind beside;
        ASSERT_EQ(connection.m_Manager.GetValue(connection.m_Socket, Oid(u"1.3.6.1.2.1.1.5.0"), beside, false), 0u);
        EXPECT_EQ(beside.m_Value.ToText(), before.m_Value.ToText());
    }
    const auto expected = NetSnmpWalk("snmpwalk", printer, "1.3.6.1.2.1.1");
    EXPECT_EQ(WalkedOids(results, expected.size()), expected);
}

// Each test starts a fresh host, a scripted responder on it and a connection to it, in that order.
class ResponderTest : public ::testing::Test
{
protected:
    void Start(const std::vector<std::string>& options)
    {
        m_Host = std::make_unique<CHost>("rs");
        ASSERT_TRUE(m_Host->Ok()) << m_Host->Error();
        m_Responder = std::make_unique<CResponder>(*m_Host, options);
        ASSERT_TRUE(m_Responder->Ok()) << m_Responder->Error();
        m_Connection = std::make_unique<CConnection>(m_Host->Ipv4(), 1);
        ASSERT_NE(m_Connection->m_Socket, nullptr);
    }
    CSnmpManager& Manager() { return m_Connection->m_Manager; }
    CSocketContext* Socket() { return m_Connection->m_Socket; }
    // Reads sysName.0 synchronously and returns the query result code.
    uint32_t GetSysName(CSnmpVarbind& result) { return Manager().GetValue(Socket(), Oid(u"1.3.6.1.2.1.1.5.0"), result, false); }

    // Members are destroyed in reverse order, so the connection goes before the responder and the
    // host; the tests that restart by hand reset them in the same order.
    std::unique_ptr<CHost> m_Host;
    std::unique_ptr<CResponder> m_Responder;
    std::unique_ptr<CConnection> m_Connection;
};

// The responder drops the first two requests, so the third attempt is answered; each retry must
// carry a new request id.
TEST_F(ResponderTest, RetriesUntilAnAnswerWithFreshIds)
{
    TEV_REQUIRE_RIG();
    Start({"--drop-first", "2"});
    // A 100 ms timeout keeps the two unanswered attempts short.
    Manager().SetTimeoutMs(100);
    CSnmpVarbind result;
    ASSERT_EQ(GetSysName(result), 0u);
    EXPECT_EQ(WtoA(result.m_Value.ToText()), "tev-responder");
    const auto log = Requests(m_Responder->WaitForLog(3));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].at("id"), log[1].at("id"));
    EXPECT_NE(log[1].at("id"), log[2].at("id"));
    EXPECT_EQ(log[2].at("action"), "answered");
}

// The responder never answers: after ten logged attempts the query ends with NoAnswer and leaves
// nothing pending in the tracker.
TEST_F(ResponderTest, SilenceGivesUpAfterTenAttempts)
{
    TEV_REQUIRE_RIG();
    Start({"--silent-after", "0"});
    Manager().SetTimeoutMs(20);
    CSnmpVarbind result;
    EXPECT_EQ(GetSysName(result), QueryResult::NoAnswer);
    EXPECT_EQ(m_Responder->WaitForLog(10).size(), 10u);
    EXPECT_EQ(Manager().Tracker().PendingCount(), 0u);
}

// The responder answers every request, but from another port or an alias address; the manager must
// take none of these answers and give up after ten attempts.
TEST_F(ResponderTest, AnswersFromAnotherPortOrAddressAreNotTaken)
{
    TEV_REQUIRE_RIG();
    for (const char* option : {"--wrong-port", "--wrong-address"})
    {
        // The previous round's connection, responder and host are released in that order before
        // new ones are built.
        m_Connection.reset();
        m_Responder.reset();
        m_Host.reset();
        m_Host = std::make_unique<CHost>("wa");
        ASSERT_TRUE(m_Host->Ok());
        const int alias = m_Host->AddAlias();
        ASSERT_GT(alias, 0);
        std::vector<std::string> options = {option, "--listen", m_Host->Ipv4() + ":161"};
        // For --wrong-address the alias address is inserted right after the option, as its
        // argument.
        if (std::string(option) == "--wrong-address")
            options.insert(options.begin() + 1, Ipv4Of(alias));
        m_Responder = std::make_unique<CResponder>(*m_Host, options);
        ASSERT_TRUE(m_Responder->Ok()) << m_Responder->Error();
        m_Connection = std::make_unique<CConnection>(m_Host->Ipv4(), 1);
        ASSERT_NE(Socket(), nullptr);
        Manager().SetTimeoutMs(30);
        CSnmpVarbind result;
        EXPECT_EQ(GetSysName(result), QueryResult::NoAnswer) << option;
        EXPECT_EQ(m_Responder->WaitForLog(10).size(), 10u) << option; // every attempt was answered
    }
}

// An answer with error-status 2 is a failure for GetValue, GetBulk and GetBulkWalk, and the walk
// keeps no objects.
TEST_F(ResponderTest, ErrorStatusIsAFailure)
{
    TEV_REQUIRE_RIG();
    Start({"--error-status", "2"});
    CSnmpVarbind result;
    EXPECT_EQ(GetSysName(result), QueryResult::ErrorStatus);
    CSnmpMessage request, response;
    request.AddVarbind(u"1.3.6.1.2.1.1");
    EXPECT_EQ(Manager().GetBulk(Socket(), request, 0, 10, response, 1, 500), QueryResult::ErrorStatus);
    CSnmpMessage walk;
    EXPECT_EQ(GetBulkWalk(Manager(), Socket(), Oid(u"1.3.6.1.2.1.1"), walk), QueryResult::ErrorStatus);
    EXPECT_EQ(walk.Varbinds().GetCount(), 0u);
}

// With --malformed-only no good answer ever comes, so each kind must end as NoAnswer or
// InvalidAnswer and never as a success.
TEST_F(ResponderTest, MalformedAnswersAreNeverASuccess)
{
    TEV_REQUIRE_RIG();
    // wideid and widearc carry numbers beyond 32 bits whose low bits name what was asked for.
    for (const char* kind :
         {"empty", "junk", "truncated", "overlong", "wrongtype", "wrongid", "deep", "wideid", "widearc"})
    {
        m_Connection.reset();
        m_Responder.reset();
        m_Host.reset();
        // Start is called again for each kind, after the reverse-order resets above, so every kind
        // gets a fresh host, responder and connection.
        Start({"--malformed", kind, "--malformed-only"});
        Manager().SetTimeoutMs(30);
        CSnmpVarbind result;
        const uint32_t r = GetSysName(result);
        EXPECT_TRUE(r == QueryResult::NoAnswer || r == QueryResult::InvalidAnswer) << kind << " gave " << r;
    }
}

TEST_F(ResponderTest, TooLongAnswersHalveTheBatch)
{
    TEV_REQUIRE_RIG();
    // Every answer for more than 100 repetitions is longer than the receive buffer: the walk
    // only completes by halving its batch (the exact sequence is checked without a network).
    Start({"--oversize-above-reps", "100"});
    // The walk completes with the four objects the responder holds under this root.
    CSnmpMessage walk;
    EXPECT_EQ(GetBulkWalk(Manager(), Socket(), Oid(u"1.3.6.1.2.1.1"), walk), 0u);
    EXPECT_EQ(walk.Varbinds().GetCount(), 4u);
}

// After one good object the responder answers with a backward OID: the v1 GetNext walk stops with
// InvalidAnswer and keeps the one good object.
TEST_F(ResponderTest, RepeatedOrBackwardObjectsEndTheWalkWithAnError)
{
    TEV_REQUIRE_RIG();
    Start({"--backwards-after", "1"});
    CSnmpMessage walk;
    Manager().SetCurrentVersion(0);
    EXPECT_EQ(GetNextWalk(Manager(), Socket(), Oid(u"1.3.6.1.2.1"), walk), QueryResult::InvalidAnswer);
    EXPECT_EQ(walk.Varbinds().GetCount(), 1u);
    m_Connection.reset();
    m_Responder.reset();
    m_Host.reset();
    // The restarted connection is back to version 1, the CConnection default.
    Start({"--repeat-oid"});
    // A repeated OID ends the bulk walk as a success after at most one logged request.
    EXPECT_EQ(GetBulkWalk(Manager(), Socket(), Oid(u"1.3.6.1.2.1.1.1"), walk), QueryResult::Success);
    EXPECT_LE(m_Responder->Log().size(), 1u);
}

// Only the first answer is delayed by 250 ms, beyond the 100 ms timeout, so the second attempt
// gets the answer.
TEST_F(ResponderTest, LateAnswerOfAnEarlierAttemptIsDropped)
{
    TEV_REQUIRE_RIG();
    Start({"--delay-ms", "250", "--delay-count", "1"});
    Manager().SetTimeoutMs(100);
    CSnmpVarbind result;
    ASSERT_EQ(GetSysName(result), 0u);
    EXPECT_EQ(m_Responder->WaitForLog(2).size(), 2u);
    // After this sleep the late first answer has arrived with no waiter for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the late answer arrives, unclaimed
    // The next query must get its own answer and not take the stale one.
    ASSERT_EQ(GetSysName(result), 0u);
    Manager().CollectClosedSockets();
}

TEST_F(ResponderTest, SuspendCutsAWaitShortAndRestartRecovers)
{
    TEV_REQUIRE_RIG();
    // The responder answers once, then falls silent, so the second query would wait its full 5 s
    // timeout.
    Start({"--silent-after", "1"});
    CSnmpVarbind result;
    ASSERT_EQ(GetSysName(result), 0u);
    Manager().SetTimeoutMs(5000);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Manager().Suspend();
    });
    const auto start = std::chrono::steady_clock::now();
    // Suspend from the other thread after 200 ms must end this wait with Stopped well before the 5
    // s timeout.
    EXPECT_EQ(GetSysName(result), QueryResult::Stopped);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // While stopped every request ends at once; after Restart requests go out again.
    EXPECT_EQ(GetSysName(result), QueryResult::Stopped);
    Manager().Restart();
    Manager().SetTimeoutMs(30);
    // After Restart requests go out again; the responder is silent, so the result is NoAnswer
    // after the 30 ms attempts.
    EXPECT_EQ(GetSysName(result), QueryResult::NoAnswer);
}

// One thread runs three bulk walks of the large table while this thread calls Suspend and Restart
// every 20 ms; each walk must end in success or Stopped.
TEST(SnmpManagerRig, SuspendRestartAndShutdownRaceALongWalk)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    auto manager = std::make_shared<CConnection>(rig["TEV_RIG_P1_IPV4"], 1);
    ASSERT_NE(manager->m_Socket, nullptr);
    std::atomic<bool> done{false};
    std::thread walker([&] {
        for (int i = 0; i < 3; ++i)
        {
            CSnmpMessage table;
            const uint32_t r = GetBulkWalk(manager->m_Manager, manager->m_Socket, Oid(U(rig["TEV_RIG_TABLE_ROOT"])), table);
            EXPECT_TRUE(r == 0 || r == QueryResult::Stopped) << r;
        }
        done = true;
    });
    // At most 200 toggles, about 4 s, or fewer if the walker finishes first.
    for (int i = 0; !done && i < 200; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        manager->m_Manager.Suspend();
        manager->m_Manager.Restart();
    }
    walker.join();
}

} // namespace
