// "Printers.Search" where no adapter can send: the search fails with E_FAIL, the integer result
// is the unchanged count and no filter is applied. The calling thread moves into a network
// namespace of its own that has no adapter but its loopback link. Also the search's filter, and
// printers that answer the broadcast and then fall silent for a while.
#include "ExportCall.h"
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "commands/SnmpDllState.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ZelNetwork::CZelIpAddress;

namespace {

void AddAgent(ZelSnmp::CSnmpAgentList& list, uint8_t last, const char16_t* description)
{
    ZelSnmp::CSnmpMessage answer;
    answer.SetPduType(ZelSnmp::kPduGetResponse);
    ZelSnmp::CSnmpVarbind& descr = answer.AddVarbind(ZelSnmp::CSnmpAgentSysInfo::kSysDescr);
    descr.m_Value.SetType(ZelSnmp::kTypeOctetString);
    descr.m_Value.SetText(description);
    const uint8_t address[4] = {10, 77, 0, last};
    list.SetCollecting(true);
    list.AddOrUpdateAgent(answer, CZelIpAddress::FromIpv4(address, 161), CZelIpAddress::FromIpv4(address));
    list.SetCollecting(false);
}

} // namespace

TEST(AgentsSearchRig, WithoutAnAdapterSearchFailsAndKeepsTheList)
{
    TEV_REQUIRE_RIG();
    std::thread isolated([] {
        // Only this thread enters the new namespace: the manager made below lists its adapters
        // and opens its sockets from here.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        ASSERT_EQ(CallExport(u"Shutdown").code, 0u);
        std::shared_ptr<ZelSnmp::CSnmpManager> manager;
        ASSERT_EQ(DllState().EnsureManager(manager), 0u);
        AddAgent(manager->AgentList(), 20, u"Wide Plotter");
        AddAgent(manager->AgentList(), 21, u"Office Laser");
        manager.reset();

        for (const std::u16string key : {u"Printers.Search", u"Agents.Search", u"Printers.Search.plot",
                                          u"Agents.Search.nothing.at.all"})
        {
            const auto r = CallExport(key);
            EXPECT_EQ(r.code, 0x80004005u);
            EXPECT_EQ(r.value, 2u);
            EXPECT_FALSE(r.text);
        }
        EXPECT_EQ(CallExport(u"Printers.Count").value, 2u);
        EXPECT_EQ(CallExport(u"Printers.1.Description").text, u"Office Laser");
        CallExport(u"Shutdown");
    });
    isolated.join();
}

namespace {

// Whether the agent list holds the address, and the count the list reports.
bool Listed(const std::string& address)
{
    const auto count = CallExport(u"Printers.Count");
    for (uint32_t i = 0; i < count.value; ++i)
    {
        const auto r = CallExport(u"Printers." + AtoW(std::to_string(i)) + u".IpAddress");
        if (r.text && WtoA(*r.text) == address)
            return true;
    }
    return false;
}

} // namespace

TEST(AgentsSearchRig, SearchFilterTakesEveryPartAfterSearch)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // Its printer answers broadcasts, and the filters are judged on every agent found.
    TevRig::CBroadcastLock broadcastLock;
    ASSERT_TRUE(broadcastLock.Ok()) << "the broadcast lock stayed taken";
    TevRig::CHost host("sf");
    ASSERT_TRUE(host.Ok()) << host.Error();
    // Answers the broadcast with the description "TEV Scripted Responder".
    TevRig::CResponder responder(host, {"--listen", "0.0.0.0:161"});
    ASSERT_TRUE(responder.Ok()) << responder.Error();
    ASSERT_EQ(CallExport(u"Shutdown").code, 0u);

    struct Case
    {
        const char16_t* key;
        bool kept;
    } cases[] = {
        {u"Printers.Search.scripted", true},
        {u"Agents.Search.tev SCRIPTED Resp", true},
        {u"Printers.Search.Scripted.Responder", false}, // the dot is part of the filter
        {u"Printers.Search", true},
        {u"Agents.Search.no such printer", false},
    };
    for (const Case& c : cases)
    {
        const auto search = CallExport(c.key);
        ASSERT_EQ(search.code, 0u) << WtoA(c.key);
        EXPECT_EQ(search.value, CallExport(u"Printers.Count").value) << WtoA(c.key);
        EXPECT_EQ(Listed(host.Ipv4()), c.kept) << WtoA(c.key);
    }
    CallExport(u"Shutdown");
}

// Printers that answer the broadcast, then leave the first connect pass (SNMPv2c and SNMPv1,
// two attempts each) and the next request unanswered, and then answer: connected one after the
// other, each would make the search wait through its silence in turn. The search connects
// them at once, so their silences overlap, and still lists each with what its connect read.
TEST(AgentsSearchRig, PrintersThatFallSilentAfterTheBroadcastAreConnectedAtOnce)
{
    TEV_REQUIRE_RIG();
    TevRig::CBroadcastLock broadcastLock;
    ASSERT_TRUE(broadcastLock.Ok()) << "the broadcast lock stayed taken";
    std::vector<std::unique_ptr<TevRig::CHost>> hosts;
    std::vector<std::unique_ptr<TevRig::CResponder>> printers;
    for (const char* name : {"fs1", "fs2", "fs3"})
    {
        hosts.push_back(std::make_unique<TevRig::CHost>(name));
        ASSERT_TRUE(hosts.back()->Ok()) << hosts.back()->Error();
        printers.push_back(std::make_unique<TevRig::CResponder>(
            *hosts.back(), std::vector<std::string>{"--listen", "0.0.0.0:161", "--silent-after", "1",
                                                    "--silent-count", "5"}));
        ASSERT_TRUE(printers.back()->Ok()) << printers.back()->Error();
    }
    ASSERT_EQ(CallExport(u"Shutdown").code, 0u);
    ASSERT_EQ(CallExport(u"Printers.Search").code, 0u);

    // Each printer is listed with the location and MAC that only its connect reads.
    for (const auto& host : hosts)
    {
        bool listed = false;
        const auto count = CallExport(u"Printers.Count");
        for (uint32_t i = 0; i < count.value && !listed; ++i)
        {
            const std::u16string index = u"Printers." + AtoW(std::to_string(i));
            const auto address = CallExport(index + u".IpAddress");
            if (!address.text || WtoA(*address.text) != host->Ipv4())
                continue;
            listed = true;
            EXPECT_EQ(CallExport(index + u".Location").text, u"Responder bench");
            EXPECT_EQ(CallExport(index + u".MacAddress").text, u"02-77-00-00-FF-01");
        }
        EXPECT_TRUE(listed) << host->Ipv4();
    }

    // The connect requests (all but the broadcast) of every printer began before those of any
    // printer ended.
    double lastStart = 0;
    double firstEnd = 1e300;
    for (const auto& printer : printers)
    {
        std::vector<double> times;
        for (const TevRig::LogEntry& entry : printer->Log())
            if (entry.count("event") && entry.at("event") == "request")
                times.push_back(std::stod(entry.at("t")));
        ASSERT_GE(times.size(), 7u) << "the broadcast, 5 unanswered requests and an answered one";
        lastStart = std::max(lastStart, times[1]);
        firstEnd = std::min(firstEnd, times.back());
    }
    EXPECT_LT(lastStart, firstEnd) << "the printers were connected one after the other";
    CallExport(u"Shutdown");
}
