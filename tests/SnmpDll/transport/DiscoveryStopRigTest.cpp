// "Suspend" while a discovery listens for answers: the wait ends at once instead of running
// its full length, and the agents already in the list stay as they were.
#include "RigHelper.h"
#include "transport/ZelSnmpDiscovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace ZelSnmp;
using namespace TevRig;

TEST(DiscoveryStopRig, SuspendEndsTheWaitAndKeepsTheAgents)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // The agents listed before and after the stop are compared: no other test's printer may
    // answer this discovery.
    CBroadcastLock broadcastLock;
    ASSERT_TRUE(broadcastLock.Ok()) << "the broadcast lock stayed taken";
    CSnmpManager manager;
    ASSERT_TRUE(manager.Start());

    // An agent of an earlier discovery that no longer answers (no host has this address).
    InetSocketAddress silent;
    ASSERT_TRUE(StringToInetAddress(Ipv4Of(250), silent));
    CSnmpMessage answer;
    answer.SetPduType(kPduGetResponse);
    answer.SetCommunity(u"private");
    CSnmpVarbind& descr = answer.AddVarbind(CSnmpAgentSysInfo::kSysDescr);
    descr.m_Value.SetType(kTypeOctetString);
    descr.m_Value.SetText(u"Gone Plotter");
    manager.AgentList().SetCollecting(true);
    manager.AgentList().AddOrUpdateAgent(answer, ZelNetwork::CZelIpAddress(silent), ZelNetwork::CZelIpAddress(silent));
    manager.AgentList().SetCollecting(false);

    // Far longer than the test's time limit: only the stop event can end this discovery.
    constexpr uint32_t kWaitMs = 600000;
    std::atomic<uint32_t> result{1};
    std::atomic<bool> finished{false};
    std::thread discovery([&] {
        result = DiscoverAgents(manager, kWaitMs);
        finished = true;
    });
    // The discovery request is pending once the broadcasts are out.
    while (manager.Tracker().PendingCount() == 0 && !finished)
        std::this_thread::yield();
    manager.Suspend();
    discovery.join();

    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(manager.Tracker().PendingCount(), 0u);
    EXPECT_FALSE(manager.IsDiscovering());
    ASSERT_EQ(manager.AgentList().GetCount(), 1);
    const CSnmpAgent& agent = *manager.AgentList().AgentAt(0);
    EXPECT_EQ(agent.m_Description, u"Gone Plotter");
    EXPECT_EQ(agent.m_Community, u"private");
    EXPECT_EQ(agent.m_Version, -1);
}
