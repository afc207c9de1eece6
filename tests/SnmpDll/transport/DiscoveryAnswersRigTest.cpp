// Discovery against the scripted responder listening on the wildcard address of its host, so
// that it hears the broadcast: the request as the printer receives it, and answers that do not
// decode (sent before the good one) changing nothing.
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "transport/ZelSnmpDiscovery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ZelSnmp;
using namespace TevRig;

TEST(DiscoveryAnswersRig, TheBroadcastRequestAndMalformedAnswersBeforeTheGoodOne)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // Its printer answers broadcasts, and it counts the agents that answered.
    CBroadcastLock broadcastLock;
    ASSERT_TRUE(broadcastLock.Ok()) << "the broadcast lock stayed taken";
    CHost host("dq");
    ASSERT_TRUE(host.Ok()) << host.Error();
    std::vector<std::string> options{"--listen", "0.0.0.0:161"};
    for (const char* kind : {"empty", "junk", "truncated", "overlong", "wrongtype", "wrongid", "deep"})
        options.insert(options.end(), {"--malformed", kind});
    CResponder responder(host, options);
    ASSERT_TRUE(responder.Ok()) << responder.Error();

    CSnmpManager manager;
    ASSERT_TRUE(manager.Start());
    ASSERT_EQ(DiscoverAgents(manager, 500), 0u);

    // The first request the printer heard is the broadcast: SNMPv1 GetRequest, community
    // "public", sysDescr.0 and sysName.0.
    const std::vector<LogEntry> log = responder.Log();
    const LogEntry* broadcast = nullptr;
    for (const LogEntry& entry : log)
    {
        if (entry.count("event") && entry.at("event") == "request")
        {
            broadcast = &entry;
            break;
        }
    }
    ASSERT_NE(broadcast, nullptr);
    EXPECT_EQ(broadcast->at("version"), "0");
    EXPECT_EQ(broadcast->at("type"), "160");
    EXPECT_EQ(broadcast->at("community"), "public");
    const std::string& oids = broadcast->at("oids");
    EXPECT_NE(oids.find("1.3.6.1.2.1.1.1.0"), std::string::npos) << oids;
    EXPECT_NE(oids.find("1.3.6.1.2.1.1.5.0"), std::string::npos) << oids;
    EXPECT_EQ(oids.find("1.3.6.1.2.1.1.6"), std::string::npos) << oids;

    // One agent for the printer, with the texts of its good answer.
    int found = 0;
    for (int i = 0; CSnmpAgent* agent = manager.AgentList().AgentAt(i); ++i)
    {
        if (WtoA(agent->m_Address.ToAddressText()) != host.Ipv4())
            continue;
        ++found;
        EXPECT_EQ(agent->m_Address.Port(), 0);
        EXPECT_EQ(agent->m_Description, u"TEV Scripted Responder");
        EXPECT_EQ(agent->m_Name, u"tev-responder");
        EXPECT_EQ(agent->m_Community, u"public");
    }
    EXPECT_EQ(found, 1);
}
