// "Printers.Search" where no adapter can send: the search fails with E_FAIL, the integer result
// is the unchanged count and no filter is applied. The calling thread moves into a network
// namespace of its own that has no adapter but its loopback link.
#include "ExportCall.h"
#include "RigHelper.h"
#include "SnmpDllState.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <string>
#include <thread>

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
