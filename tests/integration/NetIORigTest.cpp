// The UDP I/O manager on the test network: Wake-on-LAN and broadcast datagrams as a listener
// in another namespace receives them, conversations with the simulated printer over IPv4,
// IPv6 and link-local IPv6, and stopping while answers are on their way.
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "transport/ZelNetIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

using namespace ZelNetwork;
using namespace TevRig;

namespace {

// Hands every datagram over to the thread waiting on its socket.
class CHandOverManager : public CNetIpIoManager
{
public:
    CHandOverManager() : CNetIpIoManager(5) {}
    ~CHandOverManager() override { Stop(); }

protected:
    void OnDatagram(CSocketContext& socket, CIoContext& context, bool truncated) override
    {
        context.SetOperation(truncated ? IoOperation::ResponseTruncated : IoOperation::ResponseReady);
        socket.HandOver(context);
    }
};

// A fixed GetRequest (SNMPv2c, community "public", request id 12345) for sysName.0.
const std::vector<uint8_t> kGetSysName = {
    0x30, 0x27, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xa0,
    0x1a, 0x02, 0x02, 0x30, 0x39, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0e, 0x30,
    0x0c, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};

struct CRawMessage
{
    const std::vector<uint8_t>& m_Bytes;
    HRESULT Serialize(ZelSnmp::CZelSerializer& serializer)
    {
        return serializer.WriteBytes(m_Bytes.data(), static_cast<int>(m_Bytes.size()));
    }
};

CZelIpAddress Address(const std::string& text, uint16_t port = 0)
{
    InetSocketAddress raw;
    EXPECT_TRUE(StringToInetAddress(text, raw)) << text;
    CZelIpAddress address(raw);
    address.SetPort(port);
    return address;
}

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes)
    {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The sender's address of a capture entry, without port or scope.
std::string SenderAddress(const std::string& source)
{
    std::string address = source.substr(0, source.rfind(':'));
    address.erase(std::remove(address.begin(), address.end(), '['), address.end());
    address.erase(std::remove(address.begin(), address.end(), ']'), address.end());
    return address.substr(0, address.find('%'));
}

// Collects closed sockets until at most count are left (bounded).
bool CollectedDownTo(CNetIpIoManager& manager, size_t count)
{
    for (int i = 0; i < 4000; ++i)
    {
        manager.CollectClosedSockets();
        if (manager.SocketContextCount() <= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<const CLocalAdapter*> TestNetworkAdapters(CNetIpIoManager& manager)
{
    std::vector<const CLocalAdapter*> onBridge;
    for (const CLocalAdapter* adapter : manager.Adapters())
        if (adapter->m_Description.rfind(u"tevbr0: ", 0) == 0)
            onBridge.push_back(adapter);
    return onBridge;
}

} // namespace

TEST(NetIORig, WakeOnLanSendsTheSameDatagramFromEveryAdapter)
{
    TEV_REQUIRE_RIG();
    CHost listener("wk");
    ASSERT_TRUE(listener.Ok()) << listener.Error();
    CResponder capture(listener, {"--capture", "--listen", "0.0.0.0:7", "--listen", "[::]:7"});
    ASSERT_TRUE(capture.Ok()) << capture.Error();

    CHandOverManager manager;
    ASSERT_TRUE(manager.Start());
    // A MAC of this test alone, so that other tests' packets on the network do not count.
    const std::vector<uint8_t> mac = {0x02, 0x99, 0x00, static_cast<uint8_t>(listener.Number()), 0x44, 0x55};
    ASSERT_TRUE(manager.SendWakeOnLan(mac, nullptr));

    // The tested side's adapters on the test network: its IPv4, IPv6 and link-local addresses.
    const auto adapters = TestNetworkAdapters(manager);
    ASSERT_EQ(adapters.size(), 3u);
    std::vector<uint8_t> expected = {0x66, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), mac.begin(), mac.end());
    ASSERT_EQ(expected.size(), 106u);

    std::map<std::string, int> senders;
    const auto log = capture.WaitForLog(adapters.size());
    for (const LogEntry& entry : log)
        if (entry.at("hex").find(HexOf(mac)) != std::string::npos)
        {
            EXPECT_EQ(entry.at("hex"), HexOf(expected));
            EXPECT_EQ(entry.at("dst_port"), "7");
            ++senders[SenderAddress(entry.at("src"))];
        }
    std::map<std::string, int> expectedSenders;
    for (const CLocalAdapter* adapter : adapters)
        ++expectedSenders[std::string(WtoA(adapter->m_UnicastAddress.ToAddressText()))];
    EXPECT_EQ(senders, expectedSenders);
    // The broadcast sockets were only closed; they go at the next collection.
    manager.CollectClosedSockets();
    EXPECT_EQ(manager.SocketContextCount(), 0u);
}

TEST(NetIORig, BroadcastGoesToTheSubnetAndTheAllNodesGroup)
{
    TEV_REQUIRE_RIG();
    CHost listener("bc");
    ASSERT_TRUE(listener.Ok()) << listener.Error();
    CResponder capture(listener, {"--capture", "--listen", "0.0.0.0:1161", "--listen", "[::]:1161"});
    ASSERT_TRUE(capture.Ok()) << capture.Error();

    CHandOverManager manager;
    ASSERT_TRUE(manager.Start());
    ASSERT_TRUE(manager.RefreshAdapters());
    const auto adapters = TestNetworkAdapters(manager);
    ASSERT_EQ(adapters.size(), 3u);
    for (const CLocalAdapter* adapter : adapters)
    {
        if (adapter->m_UnicastAddress.IsIpv4())
            EXPECT_EQ(adapter->m_TargetAddress.ToText(), u"10.77.0.255");
        else
            EXPECT_EQ(adapter->m_TargetAddress.ToText(), u"ff02::1");
        EXPECT_EQ(adapter->m_InterfaceType, IF_TYPE_ETHERNET_CSMACD);
        EXPECT_EQ(MacToText(adapter->m_PhysicalAddress), u"02-77-00-00-00-01");
    }
    const std::vector<uint8_t> payload = {0xBC, 0x01, static_cast<uint8_t>(listener.Number())};
    ASSERT_TRUE(manager.SendBroadcastDatagram(payload, 1161, adapters));
    const auto log = capture.WaitForLog(adapters.size());
    int mine = 0;
    for (const LogEntry& entry : log)
        if (entry.at("hex") == "03000000" + HexOf(payload))
            ++mine;
    EXPECT_EQ(mine, 3);
}

TEST(NetIORig, ConversationsWithTheSimulatedPrinter)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    CHandOverManager manager;
    ASSERT_TRUE(manager.Start());
    ASSERT_TRUE(manager.RefreshAdapters());
    // IPv4, IPv6 and the printer's link-local address (scope: the bridge's interface).
    const CLocalAdapter* bridge6 = nullptr;
    for (const CLocalAdapter* adapter : TestNetworkAdapters(manager))
        if (adapter->m_UnicastAddress.IsIpv6())
            bridge6 = adapter;
    ASSERT_NE(bridge6, nullptr);
    // The simulator listens on its two global addresses; the scripted responder answers on
    // every address of its host, its link-local one included, so it also answers discoveries
    // sent to all nodes: other tests' discoveries must not find it and lose it again.
    CBroadcastLock broadcastLock;
    ASSERT_TRUE(broadcastLock.Ok()) << "the broadcast lock stayed taken";
    CHost host("ll");
    ASSERT_TRUE(host.Ok()) << host.Error();
    CResponder responder(host, {"--listen", "[::]:161"});
    ASSERT_TRUE(responder.Ok()) << responder.Error();
    char linkLocalText[64];
    std::snprintf(linkLocalText, sizeof linkLocalText, "fe80::77:ff:fe00:%x", host.Number());
    CZelIpAddress linkLocal = Address(linkLocalText, 161);
    linkLocal.SetScopeId(bridge6->m_InterfaceIndex);
    const std::pair<CZelIpAddress, const char*> agents[] = {
        {Address(rig["TEV_RIG_P1_IPV4"], 161), "tev-printer-1"},
        {Address(rig["TEV_RIG_P1_IPV6"], 161), "tev-printer-1"},
        {linkLocal, "tev-responder"},
    };
    for (const auto& [agent, name] : agents)
    {
        SCOPED_TRACE(std::string(WtoA(agent.ToText())));
        const auto ordered = manager.ChooseAdapters(agent);
        ASSERT_FALSE(ordered.empty());
        EXPECT_EQ(ordered[0]->m_Description.rfind(u"tevbr0: ", 0), 0u);
        // A link-local agent is reached from the link-local adapter address.
        EXPECT_EQ(ordered[0]->m_UnicastAddress.Ipv6Bytes()[0] == 0xFE, agent.IsIpv6() && agent.Ipv6Bytes()[0] == 0xFE);
        CSocketContext* socket = manager.CreateSocketContext(*ordered[0], 0, false);
        ASSERT_NE(socket, nullptr);
        socket->m_Destination = agent;
        ASSERT_TRUE(manager.PostReceive(*socket));
        ASSERT_TRUE(manager.PostReceive(*socket));
        CRawMessage request{kGetSysName};
        ASSERT_EQ(manager.SendMessage(*socket, request), 0u);
        ASSERT_EQ(socket->m_NoticeEvent.Wait(10000), WAIT_OBJECT_0);
        CIoContext* answer = socket->TakeHandedOver();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->Operation(), IoOperation::ResponseReady);
        EXPECT_TRUE(answer->m_PeerAddress.IsSameAddress(agent));
        EXPECT_EQ(answer->m_PeerAddress.Port(), 161);
        const std::vector<uint8_t> data = answer->m_Buffer.CopyData();
        const std::string text(data.begin(), data.end());
        EXPECT_NE(text.find(name), std::string::npos);
        EXPECT_EQ(data.size(), answer->m_BytesTransferred);
        answer->SetFree();
        manager.CloseSocket(*socket);
    }
    // The closed sockets' waiting receives end as aborted on the workers; then they go.
    EXPECT_TRUE(CollectedDownTo(manager, 0));
}

TEST(NetIORig, StopWhileAnswersAreOnTheirWay)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const CZelIpAddress printer = Address(rig["TEV_RIG_P1_IPV4"], 161);
    CHandOverManager manager;
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        ASSERT_TRUE(manager.Start());
        ASSERT_TRUE(manager.RefreshAdapters());
        const auto ordered = manager.ChooseAdapters(printer);
        ASSERT_FALSE(ordered.empty());
        CSocketContext* socket = manager.CreateSocketContext(*ordered[0], 0, false);
        ASSERT_NE(socket, nullptr);
        socket->m_Destination = printer;
        ASSERT_TRUE(manager.PostReceive(*socket));
        ASSERT_TRUE(manager.PostReceive(*socket));
        CRawMessage request{kGetSysName};
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(manager.SendMessage(*socket, request), 0u);
        if (cycle % 2)
        {
            // Take one answer first, so that stopping meets workers in every state.
            ASSERT_EQ(socket->m_NoticeEvent.Wait(10000), WAIT_OBJECT_0);
        }
        manager.Stop();
        EXPECT_EQ(manager.SocketContextCount(), 0u);
    }
}
