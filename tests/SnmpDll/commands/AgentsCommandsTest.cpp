// The "Printers"/"Agents" subtree through the export, as far as it runs without a network: the
// listing, every code, and the texts of agents put into the list by hand. (Search runs in the
// rig's tests.)
#include "ExportCall.h"
#include "ZelCStringConversions.h"
#include "commands/SnmpDllState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

using ZelNetwork::CZelIpAddress;

namespace {

// Every test starts with a new manager, so its agent list is empty, and leaves none behind.
class AgentsCommandsTest : public ::testing::Test
{
protected:
    // The ASSERT ends the test at once if Shutdown fails, since a list left over from an earlier
    // test would change every count and index below.
    void SetUp() override { ASSERT_EQ(CallExport(u"Shutdown").code, 0u); }
    // The code is ignored here, because nothing is checked after the test body.
    void TearDown() override { CallExport(u"Shutdown"); }

    // Three agents as a discovery and its connects would leave them.
    static void FillList()
    {
        std::shared_ptr<ZelSnmp::CSnmpManager> manager;
        // EnsureManager fills the pointer with the manager the export itself uses, so agents added
        // here are the ones CallExport lists later.
        ASSERT_EQ(DllState().EnsureManager(manager), 0u);
        ZelSnmp::CSnmpAgentList& list = manager->AgentList();
        const uint8_t a[4] = {192, 168, 1, 20};
        const uint8_t b[4] = {192, 168, 1, 21};
        // With only the first two bytes and the last byte set, this address is the one the tests
        // expect printed as "fe80::9".
        uint8_t c[16] = {0xFE, 0x80};
        c[15] = 9;
        const uint8_t adapter[4] = {192, 168, 1, 2};
        list.SetCollecting(true);
        for (const CZelIpAddress& from : {CZelIpAddress::FromIpv4(a, 161), CZelIpAddress::FromIpv4(b, 161),
                                          CZelIpAddress::FromIpv6(c, 161, 4)})
        {
            ZelSnmp::CSnmpMessage answer;
            // The answer holds no varbinds, so every text field comes only from the assignments
            // below.
            answer.SetPduType(ZelSnmp::kPduGetResponse);
            list.AddOrUpdateAgent(answer, from, CZelIpAddress::FromIpv4(adapter));
        }
        list.SetCollecting(false);
        ASSERT_EQ(list.GetCount(), 3);

        ZelSnmp::CSnmpAgent& first = *list.AgentAt(0);
        first.m_Name = u"plotter-1";
        first.m_Description = u"Wide Plotter 9000";
        first.m_Location = u"Room 4";
        first.m_MacAddress = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        // Version 1 is shown in Info as "V2c" and version 0 as "V1"; the third agent keeps its
        // default version and shows "Unknown".
        first.m_Version = 1;
        first.m_UpTime = u"1 day 02:03:04.05";
        ZelSnmp::CSnmpAgent& second = *list.AgentAt(1);
        second.m_Name = u"laser";
        second.m_Description = u"Office Laser";
        // An empty community makes SnmpCommunity return no text, while Info prints it as "".
        second.m_Community = u"";
        second.m_Version = 0;
        // The third agent gets only a name, so its Info has an empty SysDesc and the default
        // community "public".
        list.AgentAt(2)->m_Name = u"six";
    }
};

const char16_t kFirstInfo[] = u"\n      SysName: plotter-1\n      IpAddress: 192.168.1.20\n      SysDesc: Wide Plotter 9000"
                              u"\n      SysLocation: Room 4\n      UpTime: 1 day 02:03:04.05"
                              u"\n      PhysicalAddress: 00-1B-2C-3D-4E-5F"
                              u"\n      SNMP Community: public, SNMP Version: V2c"
                              u"\n      PreferredAdapterAddress: 192.168.1.2";

} // namespace

TEST_F(AgentsCommandsTest, HelpListingIsTheSameForBothWords)
{
    for (const std::u16string word : {u"Printers", u"Agents"})
    {
        const std::u16string expected =
            SubCommandListing(word, {u"Search.[filter]", u"Count", u"Info", u"[#].Name", u"[#].Description",
                                     u"[#].Location", u"[#].IpAddress", u"[#].MacAddress", u"[#].SnmpCommunity",
                                     u"[#].Info"});
        const auto r = CallExport(word + u".?");
        ASSERT_EQ(r.code, 0u);
        EXPECT_EQ(r.text, expected);
        EXPECT_EQ(r.value, 0u);
    }
}

TEST_F(AgentsCommandsTest, AnEmptyListCountsNothingAndListsNothing)
{
    for (const std::u16string word : {u"Printers", u"Agents", u"PRINTERS", u"agents"})
    {
        const auto count = CallExport(word + u".Count");
        EXPECT_EQ(count.code, 0u);
        EXPECT_EQ(count.value, 0u);
        // Count answers only through the integer result and never through text.
        EXPECT_FALSE(count.text);
        const auto info = CallExport(word + u".Info");
        EXPECT_EQ(info.code, 0u);
        // Even an empty list answers Info with a header that gives count 0.
        EXPECT_EQ(info.text, u"\nSnmp Agent List: count = 0\n");
    }
}

TEST_F(AgentsCommandsTest, CodesOfMissingKeysBadIndexesAndUnknownItems)
{
    // Patterns in the table: with no item, or an empty item after the word, the code is 0x20000004
    // in both states. An item that is not decimal, such as x, 0x1, 1a or Foo, gives 0x20000005 in
    // both states. With an empty list, every decimal index gives 1413. With three agents, an index
    // without a field gives 0x20000004, and a field that is not an agent field gives 0x20000002.
    // Indexes -1, 3 and clamped huge values are out of range and give 1413.
    struct Case
    {
        const char16_t* key;
        uint32_t emptyList;   // code with no agent
        uint32_t threeAgents; // code with three agents
    } cases[] = {
        {u"Printers", 0x20000004u, 0x20000004u},
        {u"Agents", 0x20000004u, 0x20000004u},
        {u"Printers.", 0x20000004u, 0x20000004u},
        {u"Printers.x.Name", 0x20000005u, 0x20000005u},
        {u"Printers.Foo", 0x20000005u, 0x20000005u},
        {u"Printers.0x1.Name", 0x20000005u, 0x20000005u},
        {u"Printers.1a.Name", 0x20000005u, 0x20000005u},
        {u"Printers.0.Name", 1413u, 0u},
        {u"Printers.0", 1413u, 0x20000004u},
        {u"Agents.2", 1413u, 0x20000004u},
        {u"Printers.0.Foo", 1413u, 0x20000002u},
        {u"Printers.0.Count", 1413u, 0x20000002u},
        {u"Printers.-1.Name", 1413u, 1413u},
        {u"Printers.3.Name", 1413u, 1413u},
        {u"Printers.5.Name", 1413u, 1413u},
        {u"Printers.99999999999.Name", 1413u, 1413u},
        {u"Printers.-99999999999.Name", 1413u, 1413u},
    };
    // The same keys run once on the empty list and once after FillList, so each key's code is
    // checked in both states.
    for (bool filled : {false, true})
    {
        if (filled)
            FillList();
        for (const Case& c : cases)
        {
            const auto r = CallExport(c.key);
            EXPECT_EQ(r.code, filled ? c.threeAgents : c.emptyList) << WtoA(c.key) << " filled " << filled;
            EXPECT_EQ(r.value, 0u) << WtoA(c.key);
            if (r.code != 0)
            {
                // A nonzero code never comes with text.
                EXPECT_FALSE(r.text) << WtoA(c.key);
            }
        }
    }
}

TEST_F(AgentsCommandsTest, IndexedItemsAnswerTheFieldsOfThatAgent)
{
    FillList();
    struct Case
    {
        const char16_t* key;
        const char16_t* text; // nullptr: no text
    } cases[] = {
        {u"Printers.0.Name", u"plotter-1"},
        {u"Agents.0.name", u"plotter-1"},
        {u"Printers.0.Description", u"Wide Plotter 9000"},
        {u"Printers.0.Location", u"Room 4"},
        {u"Printers.0.IpAddress", u"192.168.1.20"},
        {u"Printers.0.MacAddress", u"00-1B-2C-3D-4E-5F"},
        {u"Printers.0.SnmpCommunity", u"public"},
        {u"Printers.0.Info", kFirstInfo},
        {u"Printers. 1 .Name", u"laser"},
        {u"Agents.1.Location", nullptr},
        {u"Agents.1.MacAddress", nullptr},
        {u"Agents.1.SnmpCommunity", nullptr},
        {u"Printers.2.IpAddress", u"fe80::9"},
        {u"Printers.2.Name", u"six"},
    };
    for (const Case& c : cases)
    {
        const auto r = CallExport(c.key);
        ASSERT_EQ(r.code, 0u) << WtoA(c.key);
        EXPECT_EQ(r.value, 0u) << WtoA(c.key);
        if (c.text)
        {
            EXPECT_EQ(r.text, c.text) << WtoA(c.key);
        }
        else
        {
            EXPECT_FALSE(r.text) << WtoA(c.key);
        }
    }
}

TEST_F(AgentsCommandsTest, CountAndInfoCoverEveryAgent)
{
    FillList();
    const auto count = CallExport(u"Agents.Count");
    EXPECT_EQ(count.code, 0u);
    EXPECT_EQ(count.value, 3u);
    EXPECT_FALSE(count.text);

    // The list Info is a header with the count, then "\n  N:" with a 1-based number before each
    // agent's block, and then a final newline. Empty location, uptime and MAC lines are left out,
    // but SysDesc is always printed, even when it is empty.
    const std::u16string expected = std::u16string(u"\nSnmp Agent List: count = 3\n  1:") + kFirstInfo +
                                    u"\n  2:"
                                    u"\n      SysName: laser\n      IpAddress: 192.168.1.21\n      SysDesc: Office Laser"
                                    u"\n      SNMP Community: \"\", SNMP Version: V1"
                                    u"\n      PreferredAdapterAddress: 192.168.1.2"
                                    u"\n  3:"
                                    u"\n      SysName: six\n      IpAddress: fe80::9\n      SysDesc: "
                                    u"\n      SNMP Community: public, SNMP Version: Unknown"
                                    u"\n      PreferredAdapterAddress: 192.168.1.2"
                                    u"\n";
    for (const std::u16string key : {u"Printers.Info", u"Agents.Info"})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.text, expected) << WtoA(key);
    }
}

TEST_F(AgentsCommandsTest, ShutdownEmptiesTheList)
{
    FillList();
    EXPECT_EQ(CallExport(u"Printers.Count").value, 3u);
    // After Shutdown the same Count key gives 0, so the agents filled in do not survive it.
    ASSERT_EQ(CallExport(u"Shutdown").code, 0u);
    EXPECT_EQ(CallExport(u"Printers.Count").value, 0u);
}
