// Discovery's failures before anything is sent: no adapter list, or no adapter to send through.
// (Discovery on a network runs in the rig's tests.)
#include "transport/ZelSnmpDiscovery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace ZelSnmp;

namespace {

// A scripted adapter source: it counts its calls, copies the prepared list into the output and
// returns the prepared result code.
class CScriptedAdapterSource : public IAdapterSource
{
public:
    uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& adapters) override
    {
        ++m_Calls;
        adapters = m_Adapters;
        return m_Result;
    }

    std::vector<AdapterAddresses> m_Adapters;
    uint32_t m_Result = 0;
    int m_Calls = 0;
};

// Builds an adapter with one unicast address parsed from text. EXPECT_TRUE flags a literal that
// fails to parse.
AdapterAddresses Adapter(const char* address, uint32_t type, bool up)
{
    AdapterAddresses adapter;
    adapter.friendlyName = "if0";
    adapter.interfaceType = type;
    adapter.operStatusUp = up;
    adapter.physicalAddress = {0x02, 0, 0, 0, 0, 1};
    AdapterUnicastAddress unicast{};
    EXPECT_TRUE(StringToInetAddress(address, unicast.address));
    unicast.onLinkPrefixLength = 8;
    adapter.unicastAddresses.push_back(unicast);
    return adapter;
}

} // namespace

TEST(DiscoverAgents, FailsWithoutAnAdapterAndLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        uint32_t result;
        std::vector<AdapterAddresses> adapters;
    } cases[] = {
        {"the system query fails", 8, {}},
        {"the system has no adapter", ERROR_NO_DATA, {}},
        {"no adapter at all", 0, {}},
        {"loopback only", 0, {Adapter("127.0.0.1", IF_TYPE_SOFTWARE_LOOPBACK, true)}},
        {"a tunnel and a down Ethernet adapter",
         0,
         {Adapter("10.8.0.1", IF_TYPE_TUNNEL, true), Adapter("10.1.2.3", IF_TYPE_ETHERNET_CSMACD, false)}},
    };
    for (const Case& c : cases)
    {
        CScriptedAdapterSource source;
        source.m_Result = c.result;
        source.m_Adapters = c.adapters;
        CSnmpManager manager(source);
        ASSERT_TRUE(manager.Start());

        // One agent from an earlier discovery.
        CSnmpMessage answer;
        answer.SetPduType(kPduGetResponse);
        const uint8_t printer[4] = {10, 0, 0, 20};
        manager.AgentList().SetCollecting(true);
        // Collecting is switched on only around this call, because the list drops answers while it
        // is off. Afterwards discovery must leave this earlier agent in place.
        manager.AgentList().AddOrUpdateAgent(answer, ZelNetwork::CZelIpAddress::FromIpv4(printer, 161),
                                             ZelNetwork::CZelIpAddress::FromIpv4(printer));
        manager.AgentList().SetCollecting(false);

        // Every case returns the same failure code within the 1000 ms limit.
        EXPECT_EQ(DiscoverAgents(manager, 1000), 0x80004005u) << c.name;
        // The adapter list is asked for exactly once. No request stays pending, discovery is no
        // longer running and no socket context remains.
        EXPECT_EQ(source.m_Calls, 1) << c.name;
        EXPECT_EQ(manager.AgentList().GetCount(), 1) << c.name;
        EXPECT_EQ(manager.Tracker().PendingCount(), 0u) << c.name;
        EXPECT_FALSE(manager.IsDiscovering()) << c.name;
        EXPECT_EQ(manager.SocketContextCount(), 0u) << c.name;
    }
}
