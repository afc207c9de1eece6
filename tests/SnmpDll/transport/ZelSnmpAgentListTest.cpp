// The agent list that discovery fills: answers keyed by the sender's address, fields taken
// from each answer, the description filter, indexed access and the list's information text.
#include "transport/ZelSnmpAgentList.h"

#include "ZelCStringConversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

using namespace ZelSnmp;
using ZelNetwork::CZelIpAddress;

namespace {

// Builds an IPv4 address from four bytes. The port defaults to 0, which is the form the list is
// expected to store agents in, so the expected addresses below are built without one.
CZelIpAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 0)
{
    const uint8_t bytes[4] = {a, b, c, d};
    return CZelIpAddress::FromIpv4(bytes, port);
}

// Builds an IPv6 address that starts FE 80 and differs only in its last byte, so one byte tells
// two senders apart while port, scope id and flow info vary on their own.
CZelIpAddress V6(uint8_t last, uint16_t port = 0, uint32_t scope = 0, uint32_t flow = 0)
{
    // Bytes 2 to 14 are zero through aggregate initialisation; only the last byte is set below.
    uint8_t bytes[16] = {0xFE, 0x80};
    bytes[15] = last;
    return CZelIpAddress::FromIpv6(bytes, port, scope, flow);
}

// A discovery answer; a missing text leaves its object out of the answer.
std::unique_ptr<CSnmpMessage> Answer(const char16_t* community, std::optional<std::u16string> descr,
                                     std::optional<std::u16string> name)
{
    // The message goes back on the heap, and callers dereference the returned temporary. It lives
    // until the end of the full expression, so the message is still valid while Add reads it.
    auto answer = std::make_unique<CSnmpMessage>();
    CSnmpMessage& message = *answer;
    message.SetPduType(kPduGetResponse);
    message.SetCommunity(community);
    // A missing text adds no sysDescr object. An empty text still adds one, and the last step of
    // the update test relies on that to clear a description.
    if (descr)
    {
        CSnmpVarbind& v = message.AddVarbind(CSnmpAgentSysInfo::kSysDescr);
        v.m_Value.SetType(kTypeOctetString);
        v.m_Value.SetText(*descr);
    }
    if (name)
    {
        CSnmpVarbind& v = message.AddVarbind(CSnmpAgentSysInfo::kSysName);
        v.m_Value.SetType(kTypeOctetString);
        v.m_Value.SetText(*name);
    }
    return answer;
}

// Each test gets a fresh list with collecting switched on, because the list drops any answer that
// arrives while collecting is off.
class AgentListTest : public ::testing::Test
{
protected:
    void SetUp() override { m_List.SetCollecting(true); }

    void Add(const CSnmpMessage& answer, const CZelIpAddress& from, const CZelIpAddress& receiving)
    {
        m_List.AddOrUpdateAgent(answer, from, receiving);
    }

    CSnmpAgentList m_List;
};

} // namespace

TEST_F(AgentListTest, AgentsAppearInArrivalOrderKeyedByAddressAlone)
{
    const CZelIpAddress adapter = V4(10, 0, 0, 1, 40000);
    Add(*Answer(u"public", u"Plotter A", u"a"), V4(10, 0, 0, 20, 161), adapter);
    Add(*Answer(u"public", u"Laser B", u"b"), V4(10, 0, 0, 7, 161), adapter);
    // The same printer again from another port, and link-local IPv6 senders that differ only
    // in port, scope and flow: one agent each.
    Add(*Answer(u"public", u"Plotter A", u"a"), V4(10, 0, 0, 20, 5000), adapter);
    // Two IPv6 senders with the same bytes but different port, scope id and flow info must fold
    // into one agent.
    Add(*Answer(u"public", u"Six", u"six"), V6(9, 161, 3, 7), V6(1, 40000, 3));
    Add(*Answer(u"public", u"Six", u"six"), V6(9, 1161, 4, 0), V6(1, 40000, 3));
    // Same four leading bytes as 10.0.0.20 but another family: another agent.
    Add(*Answer(u"public", u"Other", u"o"), V6(20), V6(1));

    ASSERT_EQ(m_List.GetCount(), 4);
    const CZelIpAddress expected[] = {V4(10, 0, 0, 20), V4(10, 0, 0, 7), V6(9), V6(20)};
    for (int i = 0; i < 4; ++i)
    {
        const CSnmpAgent* agent = m_List.AgentAt(i);
        ASSERT_NE(agent, nullptr);
        // Stored with port, flow info and scope id all zero.
        EXPECT_TRUE(agent->m_Address == expected[i]) << WtoA(agent->m_Address.Dump());
    }
}

TEST_F(AgentListTest, EachAnswerUpdatesCommunityAdapterAndTheTextsItCarries)
{
    struct Step
    {
        const char16_t* community;
        std::optional<std::u16string> descr;
        std::optional<std::u16string> name;
        CZelIpAddress receiving;
        // What the agent holds afterwards.
        const char16_t* wantDescr;
        const char16_t* wantName;
        CZelIpAddress wantAdapter;
    } steps[] = {
        {u"public", u"Plotter", u"p1", V4(10, 0, 0, 1, 40000), u"Plotter", u"p1", V4(10, 0, 0, 1)},
        // An answer without the objects leaves the texts, but not community and adapter.
        {u"other", std::nullopt, std::nullopt, V4(10, 0, 1, 1, 40001), u"Plotter", u"p1", V4(10, 0, 1, 1)},
        {u"public", std::nullopt, u"renamed", V4(10, 0, 0, 1, 3), u"Plotter", u"renamed", V4(10, 0, 0, 1)},
        {u"", u"", std::nullopt, V6(1, 5, 2, 9), u"", u"renamed", V6(1)},
    };
    // Every step goes to the same list from the same sender, so the count stays at 1 and each step
    // checks the state the previous steps left behind.
    for (const Step& step : steps)
    {
        Add(*Answer(step.community, step.descr, step.name), V4(10, 0, 0, 20, 161), step.receiving);
        ASSERT_EQ(m_List.GetCount(), 1);
        const CSnmpAgent& agent = *m_List.AgentAt(0);
        // The community is replaced on every answer, even an empty one, unlike the texts, which
        // change only when their object is present.
        EXPECT_EQ(agent.m_Community, step.community);
        EXPECT_EQ(agent.m_Description, step.wantDescr);
        EXPECT_EQ(agent.m_Name, step.wantName);
        // The adapter is stored without port, scope id or flow info. For example, step 4 receives
        // on V6(1, 5, 2, 9) and expects V6(1).
        EXPECT_TRUE(agent.m_PreferredAdapter == step.wantAdapter) << WtoA(agent.m_PreferredAdapter.Dump());
        // Discovery answers never decide the version.
        EXPECT_EQ(agent.m_Version, -1);
    }
}

TEST_F(AgentListTest, AnswersOutsideADiscoveryAreIgnored)
{
    // This switches off the collecting that SetUp turned on, so the first answer must be dropped.
    m_List.SetCollecting(false);
    Add(*Answer(u"public", u"Late", u"late"), V4(10, 0, 0, 30), V4(10, 0, 0, 1));
    EXPECT_EQ(m_List.GetCount(), 0);

    m_List.SetCollecting(true);
    Add(*Answer(u"public", u"In time", u"t"), V4(10, 0, 0, 30), V4(10, 0, 0, 1));
    m_List.SetCollecting(false);
    // With collecting off, even an answer for an agent already in the list is dropped, so its
    // community and description stay as they were.
    Add(*Answer(u"changed", u"Late", u"late"), V4(10, 0, 0, 30), V4(10, 0, 0, 2));
    ASSERT_EQ(m_List.GetCount(), 1);
    EXPECT_EQ(m_List.AgentAt(0)->m_Description, u"In time");
    EXPECT_EQ(m_List.AgentAt(0)->m_Community, u"public");
}

TEST_F(AgentListTest, FilterKeepsMatchingDescriptionsInOrderWhateverTheCase)
{
    struct Case
    {
        const char16_t* filter;
        std::vector<std::u16string> kept;
    } cases[] = {
        {u"", {u"HP Plotter 5", u"Laser", u"big PLOTTER", u"plot", u"Pl\u00f6t"}},
        {u"plot", {u"HP Plotter 5", u"big PLOTTER", u"plot"}},
        {u"pLoTtEr ", {u"HP Plotter 5"}},
        {u"L\u00f6T", {u"Pl\u00f6t"}},
        {u"nothing", {}},
    };
    for (const Case& c : cases)
    {
        // A new list for each case, because FilterAgents removes the agents that do not match and
        // the count shrinks.
        CSnmpAgentList list;
        list.SetCollecting(true);
        uint8_t last = 1;
        for (const char16_t* descr : {u"HP Plotter 5", u"Laser", u"big PLOTTER", u"plot", u"Pl\u00f6t"})
            list.AddOrUpdateAgent(*Answer(u"public", std::u16string(descr), u"n"), V4(10, 0, 0, last++), V4(10, 0, 0, 100));
        // By the cases, matching is a case-insensitive substring test and an empty filter keeps
        // everything. "pLoTtEr " has a trailing space, so only "HP Plotter 5" matches, because
        // "big PLOTTER" has no space after the word.
        list.FilterAgents(c.filter);
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.kept.size())) << WtoA(c.filter);
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(list.AgentAt(static_cast<int>(i))->m_Description, c.kept[i]) << WtoA(c.filter);
    }
}

TEST_F(AgentListTest, AgentAtAnswersOnlyForIndexesInsideTheList)
{
    EXPECT_EQ(m_List.AgentAt(0), nullptr);
    Add(*Answer(u"public", u"A", u"a"), V4(10, 0, 0, 1), V4(10, 0, 0, 100));
    Add(*Answer(u"public", u"B", u"b"), V4(10, 0, 0, 2), V4(10, 0, 0, 100));
    // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    // Negative indexes, the count itself and INT_MAX must all give null.
    for (int index : {-1, -2147483647 - 1, 2, 3, 2147483647})
        EXPECT_EQ(m_List.AgentAt(index), nullptr) << index;
    ASSERT_NE(m_List.AgentAt(1), nullptr);
    EXPECT_EQ(m_List.AgentAt(1)->m_Name, u"b");
}

TEST_F(AgentListTest, InfoTextNumbersTheAgentsFromOne)
{
    // An empty list still prints its header with count 0.
    EXPECT_EQ(m_List.InfoText(), u"\nSnmp Agent List: count = 0\n");
    Add(*Answer(u"public", u"Plotter", u"p"), V4(192, 168, 1, 20, 161), V4(192, 168, 1, 2, 40000));
    // An empty community is printed as "" and version -1 as Unknown. Both addresses appear without
    // their ports.
    Add(*Answer(u"", u"Laser", u"l"), V4(192, 168, 1, 21, 161), V4(192, 168, 1, 2, 40000));
    EXPECT_EQ(m_List.InfoText(), u"\nSnmp Agent List: count = 2"
                                 u"\n  1:"
                                 u"\n      SysName: p\n      IpAddress: 192.168.1.20\n      SysDesc: Plotter"
                                 u"\n      SNMP Community: public, SNMP Version: Unknown"
                                 u"\n      PreferredAdapterAddress: 192.168.1.2"
                                 u"\n  2:"
                                 u"\n      SysName: l\n      IpAddress: 192.168.1.21\n      SysDesc: Laser"
                                 u"\n      SNMP Community: \"\", SNMP Version: Unknown"
                                 u"\n      PreferredAdapterAddress: 192.168.1.2"
                                 u"\n");
}
