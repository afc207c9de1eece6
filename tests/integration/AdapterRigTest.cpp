// The adapter list as this system reports it, on the test network and on links a test makes
// in the test command's own namespace: types, states, MAC addresses, prefixes and targets.
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "transport/ZelIpAddress.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

using namespace ZelNetwork;
using namespace TevRig;

namespace {

// Linear search by friendly name. The first match wins, and nullptr means no adapter has that
// name. The returned pointer points into the vector, so it is valid only while that vector lives
// unchanged.
const AdapterAddresses* Find(const std::vector<AdapterAddresses>& adapters, const std::string& name)
{
    for (const AdapterAddresses& adapter : adapters)
        if (adapter.friendlyName == name)
            return &adapter;
    return nullptr;
}

// The rfind at position 0 is a prefix test on the description. Because ": " is part of the prefix,
// "tevbr0" matches "tevbr0: ..." but not "tevbr01: ...". Each matching record becomes "unicast ->
// target", in the list's order.
std::vector<std::u16string> RecordsOf(const CLocalAdapterList& list, const std::string& name)
{
    std::vector<std::u16string> texts;
    for (const auto& adapter : list.Adapters())
        if (adapter->m_Description.rfind(AtoW(name + ": "), 0) == 0)
            texts.push_back(adapter->m_UnicastAddress.ToText() + u" -> " + adapter->m_TargetAddress.ToText());
    return texts;
}

// A link of this test in the test command's namespace, removed at the end.
class CTestLink
{
public:
    explicit CTestLink(const std::vector<std::string>& create, std::string name) : m_Name(std::move(name))
    {
        // Only an exit status of 0 counts as created; the command's output is dropped.
        m_Created = TevRig::Run(create).status == 0;
    }
    // Runs even when creation failed, which is harmless because the deletion's status is ignored.
    // For the veth pair, deleting one end removes its peer too, so only one name is kept.
    ~CTestLink() { TevRig::Run({"ip", "link", "del", m_Name}); }
    bool Created() const { return m_Created; }

private:
    std::string m_Name;
    bool m_Created;
};

} // namespace

TEST(SystemAdapters, TheTestNetworkAsTheSystemReportsIt)
{
    TEV_REQUIRE_RIG();
    // Passes the same state directory the helpers use, so the script and this process agree on
    // where rig state lives.
    ASSERT_EQ(TevRig::Run({"/usr/bin/env", "TEV_RIG_STATE=" + StateDirectory(), std::string(TEV_SOURCE_DIR) +
                   "/tests/integration/rig/rig.sh", "net-up"}).status, 0);
    std::vector<AdapterAddresses> adapters;
    ASSERT_EQ(SystemAdapterSource().GetAdaptersAddresses(adapters), 0u);

    const AdapterAddresses* bridge = Find(adapters, "tevbr0");
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->interfaceType, IF_TYPE_ETHERNET_CSMACD);
    EXPECT_TRUE(bridge->operStatusUp);
    // The reported index must be the kernel's own index for the name.
    EXPECT_EQ(bridge->ipv6InterfaceIndex, if_nametoindex("tevbr0"));
    EXPECT_EQ(MacToText(bridge->physicalAddress), u"02-77-00-00-00-01");
    std::vector<std::u16string> addresses;
    for (const AdapterUnicastAddress& unicast : bridge->unicastAddresses)
    {
        const CZelIpAddress address(unicast.address);
        addresses.push_back(address.ToText() + u"/" + AtoW(std::to_string(unicast.onLinkPrefixLength)));
        // A first byte of 0xFE marks the link-local address, whose scope must be the bridge's
        // interface.
        if (address.IsIpv6() && address.Ipv6Bytes()[0] == 0xFE)
        {
            EXPECT_EQ(address.ScopeId(), bridge->ipv6InterfaceIndex);
        }
    }
    // MAC 02:77:00:00:00:01 with ff:fe inserted and the 0x02 bit cleared gives
    // 0077:00ff:fe00:0001, which is written as fe80::77:ff:fe00:1, followed by %index.
    const std::u16string linkLocal = u"fe80::77:ff:fe00:1%" + AtoW(std::to_string(bridge->ipv6InterfaceIndex));
    // The comparison is ordered: IPv4 first, then the global IPv6 address, then the link-local
    // one.
    EXPECT_EQ(addresses, (std::vector<std::u16string>{u"10.77.0.1/24", u"fd00:77::1/64", linkLocal + u"/64"}));

    const AdapterAddresses* loopback = Find(adapters, "lo");
    ASSERT_NE(loopback, nullptr);
    EXPECT_EQ(loopback->interfaceType, IF_TYPE_SOFTWARE_LOOPBACK);

    CLocalAdapterList list;
    ASSERT_TRUE(list.RefreshAdapters());
    // The /24 IPv4 address targets its subnet broadcast; both IPv6 addresses target the all-nodes
    // group ff02::1.
    EXPECT_EQ(RecordsOf(list, "tevbr0"), (std::vector<std::u16string>{u"10.77.0.1 -> 10.77.0.255", u"fd00:77::1 -> ff02::1",
                                                                      linkLocal + u" -> ff02::1"}));
    // Loopback appears in the raw list above but yields no record.
    EXPECT_TRUE(RecordsOf(list, "lo").empty());
}

TEST(SystemAdapters, DownAndTunnelLinksContributeNothing)
{
    TEV_REQUIRE_RIG();
    // The process id keeps link names apart between test processes running at once. "tvza" plus at
    // most five digits stays under the 15-character interface name limit.
    const std::string id = std::to_string(::getpid() % 100000);
    const std::string a = "tvza" + id, b = "tvzb" + id, tun = "tvzt" + id;
    CTestLink pair({"ip", "link", "add", a, "type", "veth", "peer", "name", b}, a);
    ASSERT_TRUE(pair.Created());
    const std::string subnet = "10.78." + std::to_string(::getpid() % 250) + ".";
    ASSERT_EQ(TevRig::Run({"ip", "addr", "add", subnet + "1/23", "dev", a}).status, 0);
    CTestLink tunnel({"ip", "tuntap", "add", "mode", "tun", "name", tun}, tun);
    ASSERT_TRUE(tunnel.Created());
    ASSERT_EQ(TevRig::Run({"ip", "addr", "add", subnet + "200/32", "dev", tun}).status, 0);
    ASSERT_EQ(TevRig::Run({"ip", "link", "set", tun, "up"}).status, 0);

    std::vector<AdapterAddresses> adapters;
    ASSERT_EQ(SystemAdapterSource().GetAdaptersAddresses(adapters), 0u);
    ASSERT_NE(Find(adapters, a), nullptr);
    // Never set up, so it is down.
    EXPECT_FALSE(Find(adapters, a)->operStatusUp);
    EXPECT_EQ(Find(adapters, a)->interfaceType, IF_TYPE_ETHERNET_CSMACD);
    ASSERT_NE(Find(adapters, tun), nullptr);
    EXPECT_EQ(Find(adapters, tun)->interfaceType, IF_TYPE_TUNNEL);

    CLocalAdapterList list;
    ASSERT_TRUE(list.RefreshAdapters());
    EXPECT_TRUE(RecordsOf(list, a).empty());    // down
    EXPECT_TRUE(RecordsOf(list, tun).empty());  // a tunnel

    // Up and running (both ends up): the address counts, with the /23 broadcast target.
    ASSERT_EQ(TevRig::Run({"ip", "link", "set", b, "up"}).status, 0);
    ASSERT_EQ(TevRig::Run({"ip", "link", "set", a, "up"}).status, 0);
    ASSERT_TRUE(list.RefreshAdapters());
    const auto records = RecordsOf(list, a);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], AtoW(subnet + "1 -> " + "10.78." + std::to_string((::getpid() % 250) | 1) + ".255"));
}
