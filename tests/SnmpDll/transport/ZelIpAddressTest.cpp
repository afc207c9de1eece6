/*
 * Checks the CZelIpAddress value type and the helpers built on it: its fixed 28-byte memory
 * layout, its text and dump forms, its set and sameness tests, numeric parsing and MAC text. A
 * fake adapter source and a fake resolver replace the system, so that CLocalAdapterList filtering,
 * ChooseAdapters ranking and CHostNameCache lookups can be traced with fixed inputs. Parse builds
 * addresses from numeric text with a separate port, and WithFamily builds one with a family the
 * tests expect to be treated as unusable.
 */
#include "transport/ZelIpAddress.h"

#include "SystemCodes.h"
#include "ZelCStringConversions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <map>

using namespace ZelNetwork;

namespace {

// The port is set after parsing because StringToInetAddress rejects text that carries a port.
CZelIpAddress Parse(const char* text, uint16_t port = 0)
{
    InetSocketAddress raw;
    EXPECT_TRUE(StringToInetAddress(text, raw)) << text;
    CZelIpAddress address(raw);
    address.SetPort(port);
    return address;
}

// Two data bytes are set so the address is not all zero; with family 17 the tests expect empty
// text, IsSet false and SetPort doing nothing.
CZelIpAddress WithFamily(uint16_t family)
{
    CZelIpAddress address;
    address.SocketAddress().family = family;
    address.SocketAddress().data[0] = 1;
    address.SocketAddress().data[4] = 1;
    return address;
}

} // namespace

// The IPv4 form has a host-order family, a network-order port, four address bytes and eight zero
// bytes; the IPv6 form puts flow info at 4, the address at 8 to 23 and the scope id at 24.
TEST(ZelIpAddress, KeepsTheTwentyEightByteLayout)
{
    const uint8_t v4[4] = {192, 168, 1, 20};
    const CZelIpAddress a = CZelIpAddress::FromIpv4(v4, 161);
    uint8_t bytes[28];
    // Copying 28 raw bytes relies on the object being exactly this layout.
    std::memcpy(bytes, &a, 28);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 2);                 // family, host order
    // 161 is 0x00A1, so network order puts 0x00 first and 0xA1 second.
    EXPECT_EQ(bytes[2], 0x00);                              // port 161 in network order
    EXPECT_EQ(bytes[3], 0xA1);
    EXPECT_EQ(std::memcmp(bytes + 4, v4, 4), 0);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    const CZelIpAddress b = Parse("fe80::1", 161);
    CZelIpAddress c = b;
    c.SetScopeId(0x12345678);
    c.SetFlowInfo(7);
    std::memcpy(bytes, &c, 28);
    // 23 is the family value of the parsed IPv6 address in this layout.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 23);
    EXPECT_EQ(bytes[8], 0xFE);
    EXPECT_EQ(bytes[9], 0x80);
    // Byte 23 is the last address byte, the final 1 of fe80::1.
    EXPECT_EQ(bytes[23], 0x01);
    uint32_t flow, scope;
    std::memcpy(&flow, bytes + 4, 4);
    std::memcpy(&scope, bytes + 24, 4);
    EXPECT_EQ(flow, 7u);
    EXPECT_EQ(scope, 0x12345678u);
}

// Port 0 is left out of the text; an unspecified address gives empty text even with a port or
// scope; an IPv6 address with a port is bracketed with the scope inside the brackets;
// ToAddressText never shows port or scope.
TEST(ZelIpAddress, TextForms)
{
    struct Case
    {
        const char* address;
        uint16_t port;
        uint32_t scope;
        const char16_t* text;
        const char16_t* addressText;
    };
    const Case cases[] = {
        {"192.168.1.20", 161, 0, u"192.168.1.20:161", u"192.168.1.20"},
        {"192.168.1.20", 0, 0, u"192.168.1.20", u"192.168.1.20"},
        {"0.0.0.0", 161, 0, u"", u""},
        {"255.255.255.255", 65535, 0, u"255.255.255.255:65535", u"255.255.255.255"},
        {"fe80::1", 161, 5, u"[fe80::1%5]:161", u"fe80::1"},
        {"fe80::1", 0, 5, u"fe80::1%5", u"fe80::1"},
        {"fe80::1", 0, 0, u"fe80::1", u"fe80::1"},
        {"fd00:10::2", 1610, 0, u"[fd00:10::2]:1610", u"fd00:10::2"},
        {"::", 161, 3, u"", u""},
        {"::ffff:10.0.0.1", 0, 0, u"::ffff:10.0.0.1", u"::ffff:10.0.0.1"},
    };
    for (const Case& c : cases)
    {
        CZelIpAddress address = Parse(c.address, c.port);
        // The scope is set only when the case gives one.
        if (c.scope)
            address.SetScopeId(c.scope);
        EXPECT_EQ(address.ToText(), c.text) << c.address;
        EXPECT_EQ(address.ToAddressText(), c.addressText) << c.address;
    }
    EXPECT_EQ(WithFamily(17).ToText(), u"");
    EXPECT_EQ(WithFamily(17).ToAddressText(), u"");
}

// Default, unspecified and family-17 addresses are not set. IsSameAddress ignores port, scope and
// flow info, tells IPv4 apart from its v4-mapped IPv6 form, and never matches family 17, even to
// itself.
TEST(ZelIpAddress, IsSetAndIsSameAddress)
{
    EXPECT_FALSE(CZelIpAddress().IsSet());
    EXPECT_FALSE(Parse("0.0.0.0", 161).IsSet());
    EXPECT_FALSE(Parse("::", 161).IsSet());
    EXPECT_TRUE(Parse("10.0.0.1").IsSet());
    EXPECT_TRUE(Parse("::1").IsSet());
    EXPECT_FALSE(WithFamily(17).IsSet());

    CZelIpAddress scoped = Parse("fe80::1", 99);
    scoped.SetScopeId(4);
    scoped.SetFlowInfo(9);
    EXPECT_TRUE(scoped.IsSameAddress(Parse("fe80::1")));
    EXPECT_FALSE(scoped.IsSameAddress(Parse("fe80::2")));
    EXPECT_TRUE(Parse("10.0.0.1", 161).IsSameAddress(Parse("10.0.0.1", 7)));
    EXPECT_FALSE(Parse("10.0.0.1").IsSameAddress(Parse("10.0.0.2")));
    EXPECT_FALSE(Parse("10.0.0.1").IsSameAddress(Parse("::ffff:10.0.0.1")));
    EXPECT_FALSE(WithFamily(17).IsSameAddress(WithFamily(17)));
}

TEST(ZelIpAddress, SetPortLeavesAnUnusableAddressAlone)
{
    CZelIpAddress odd = WithFamily(17);
    const CZelIpAddress before = odd;
    odd.SetPort(161);
    // SetPort on the family-17 address leaves every byte as it was.
    EXPECT_TRUE(odd == before);

    CZelIpAddress v6 = Parse("fd00::1");
    v6.SetPort(1234);
    EXPECT_EQ(v6.Port(), 1234);
    // 1234 is 0x04D2; stored as the bytes D2 04, it reads back as 0xD204 on a little-endian host.
    EXPECT_EQ(v6.SocketAddress().port, uint16_t(0xD204));  // network order in memory (little-endian host)
}

TEST(ZelIpAddress, FamilyNameAndDump)
{
    EXPECT_EQ(std::u16string(Parse("10.0.0.1").FamilyName()), u"IPv4");
    EXPECT_EQ(std::u16string(Parse("::1").FamilyName()), u"IPv6");
    EXPECT_EQ(std::u16string(WithFamily(0).FamilyName()), u"Unknown");

    // Dump gives a newline, the label (by default "CZelIpAddress"), the family name and ToText.
    EXPECT_EQ(Parse("10.0.0.1", 161).Dump(), u"\nCZelIpAddress: IPv4: 10.0.0.1:161");
    EXPECT_EQ(Parse("10.0.0.1").Dump(u"Bind"), u"\nBind: IPv4: 10.0.0.1");
    CZelIpAddress v6 = Parse("fe80::1", 161);
    // 0x20000005 is 536870917; the dump splits it into level 2 from the top four bits and zone 5
    // from the low 28 bits.
    v6.SetScopeId(0x20000005);
    v6.SetFlowInfo(3);
    EXPECT_EQ(v6.Dump(u"Peer"),
              u"\nPeer: IPv6: [fe80::1%536870917]:161  flowinfo:3,   scope_id:536870917,   scope_struct zone:5  level:2");
    EXPECT_EQ(WithFamily(0).Dump(), u"\nCZelIpAddress: Unknown: ");
}

TEST(ZelIpAddress, MacText)
{
    // Each byte becomes two upper-case hex digits joined by '-', for any length; an empty address
    // gives empty text.
    EXPECT_EQ(MacToText({0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}), u"00-1B-2C-3D-4E-5F");
    EXPECT_EQ(MacToText({0xAB}), u"AB");
    EXPECT_EQ(MacToText({}), u"");
    EXPECT_EQ(MacToText({0xff, 0x0a, 0, 0, 0, 0, 0, 1}), u"FF-0A-00-00-00-00-00-01");
}

// Only numeric text is accepted: no host names, no port and no embedded null. "ff02::01" reprints
// as "ff02::1", and "%5" becomes scope id 5.
TEST(ZelIpAddress, ParsesNumericAddressesOnly)
{
    InetSocketAddress raw;
    ASSERT_TRUE(StringToInetAddress("ff02::01", raw));
    EXPECT_EQ(CZelIpAddress(raw).ToText(), u"ff02::1");
    ASSERT_TRUE(StringToInetAddress("fe80::1%5", raw));
    EXPECT_EQ(CZelIpAddress(raw).ScopeId(), 5u);
    ASSERT_TRUE(StringToInetAddress("10.1.2.3", raw));
    EXPECT_EQ(CZelIpAddress(raw).ToText(), u"10.1.2.3");
    EXPECT_FALSE(StringToInetAddress("localhost", raw));
    EXPECT_FALSE(StringToInetAddress("", raw));
    EXPECT_FALSE(StringToInetAddress(std::string_view("10.0.0.1\0x", 10), raw));
    EXPECT_FALSE(StringToInetAddress("10.0.0.1:161", raw));
}

// Adapters made up for the tests, in the form the system reports them.
class CFakeAdapterSource : public IAdapterSource
{
public:
    // Every call copies the whole fake list and returns m_Result, so a failure code still comes
    // with the adapters.
    uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& adapters) override
    {
        ++m_Calls;
        adapters.assign(m_Adapters.begin(), m_Adapters.end());
        return m_Result;
    }
    // Index and MAC come from the count after adding: the first adapter gets interface index 2 and
    // a MAC ending in 01.
    AdapterAddresses& Add(const char* name, uint32_t type, bool up = true)
    {
        AdapterAddresses& adapter = m_Adapters.emplace_back();
        adapter.friendlyName = name;
        adapter.description = std::string(name) + " driver";
        adapter.interfaceType = type;
        adapter.operStatusUp = up;
        adapter.ipv6InterfaceIndex = static_cast<uint32_t>(m_Adapters.size() + 1);
        adapter.physicalAddress = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(m_Adapters.size())};
        return adapter;
    }
    static void AddAddress(AdapterAddresses& adapter, const char* text, uint8_t prefix)
    {
        AdapterUnicastAddress unicast{};
        EXPECT_TRUE(StringToInetAddress(text, unicast.address));
        unicast.onLinkPrefixLength = prefix;
        adapter.unicastAddresses.push_back(unicast);
    }

    std::deque<AdapterAddresses> m_Adapters;  // references stay valid as adapters are added
    // 0 means success, so refreshes succeed until a test sets a code.
    uint32_t m_Result = 0;
    int m_Calls = 0;
};

// The loopback, tunnel and other-type adapters and the down eth1 are dropped; the up Ethernet and
// wireless adapters keep every address, in adapter order and then address order.
TEST(LocalAdapters, KeepsUpEthernetAndWirelessAddressesOnly)
{
    CFakeAdapterSource source;
    auto& wired = source.Add("eth0", IF_TYPE_ETHERNET_CSMACD);
    CFakeAdapterSource::AddAddress(wired, "fe80::1%2", 64);
    CFakeAdapterSource::AddAddress(wired, "10.1.2.3", 8);
    CFakeAdapterSource::AddAddress(wired, "fd00::3", 64);
    CFakeAdapterSource::AddAddress(source.Add("lo", IF_TYPE_SOFTWARE_LOOPBACK), "127.0.0.1", 8);
    CFakeAdapterSource::AddAddress(source.Add("tun0", IF_TYPE_TUNNEL), "10.8.0.1", 24);
    CFakeAdapterSource::AddAddress(source.Add("ppp0", IF_TYPE_OTHER), "10.9.0.1", 24);
    CFakeAdapterSource::AddAddress(source.Add("eth1", IF_TYPE_ETHERNET_CSMACD, false), "10.7.0.1", 24);
    auto& wifi = source.Add("wlan0", IF_TYPE_IEEE80211);
    CFakeAdapterSource::AddAddress(wifi, "192.168.5.7", 32);

    CLocalAdapterList list(source);
    ASSERT_TRUE(list.RefreshAdapters());
    const auto& adapters = list.Adapters();
    // The four are eth0's three addresses and wlan0's one.
    ASSERT_EQ(adapters.size(), 4u);

    EXPECT_EQ(adapters[0]->m_UnicastAddress.ToText(), u"fe80::1%2");
    // An IPv6 adapter targets ff02::1 with port 0 and carries no subnet mask.
    EXPECT_EQ(adapters[0]->m_TargetAddress.ToText(), u"ff02::1");
    EXPECT_EQ(adapters[0]->m_TargetAddress.Port(), 0);
    EXPECT_EQ(adapters[0]->m_SubnetMask, 0u);
    EXPECT_EQ(adapters[0]->m_PrefixLength, 64);

    EXPECT_EQ(adapters[1]->m_UnicastAddress.ToText(), u"10.1.2.3");
    EXPECT_EQ(adapters[1]->m_TargetAddress.ToText(), u"10.255.255.255");
    EXPECT_EQ(adapters[1]->m_SubnetMask, Ipv4MaskFromPrefixLength(8));
    // The mask is stored in network byte order, so /8 has 255 as its first byte in memory.
    const uint8_t* mask = reinterpret_cast<const uint8_t*>(&adapters[1]->m_SubnetMask);
    EXPECT_EQ(mask[0], 255);
    EXPECT_EQ(mask[1], 0);
    EXPECT_EQ(adapters[1]->m_InterfaceType, IF_TYPE_ETHERNET_CSMACD);
    // The description is the friendly name, ": " and the adapter's description.
    EXPECT_EQ(adapters[1]->m_Description, u"eth0: eth0 driver");
    // The interface index is taken from ipv6InterfaceIndex.
    EXPECT_EQ(adapters[1]->m_InterfaceIndex, wired.ipv6InterfaceIndex);
    EXPECT_EQ(MacToText(adapters[1]->m_PhysicalAddress), u"02-00-00-00-00-01");

    EXPECT_EQ(adapters[2]->m_UnicastAddress.ToText(), u"fd00::3");
    EXPECT_EQ(adapters[3]->m_UnicastAddress.ToText(), u"192.168.5.7");
    EXPECT_EQ(adapters[3]->m_TargetAddress.ToText(), u"192.168.5.7");  // prefix 32: the address itself
    EXPECT_EQ(adapters[3]->m_InterfaceType, IF_TYPE_IEEE80211);
}

TEST(LocalAdapters, RefreshOutcomes)
{
    CFakeAdapterSource source;
    CFakeAdapterSource::AddAddress(source.Add("eth0", IF_TYPE_ETHERNET_CSMACD), "10.0.0.2", 24);
    CLocalAdapterList list(source);
    ASSERT_TRUE(list.RefreshAdapters());
    ASSERT_EQ(list.Adapters().size(), 1u);

    // A second refresh replaces the list rather than adding to it.
    ASSERT_TRUE(list.RefreshAdapters());
    EXPECT_EQ(list.Adapters().size(), 1u);

    // ERROR_NO_DATA counts as a successful refresh that finds no adapters.
    source.m_Result = ERROR_NO_DATA;
    EXPECT_TRUE(list.RefreshAdapters());
    EXPECT_TRUE(list.Adapters().empty());

    // Any other error code makes the refresh fail, and the list is left empty.
    source.m_Result = ERROR_NOT_ENOUGH_MEMORY;
    list.SetSource(source);
    EXPECT_FALSE(list.RefreshAdapters());
    EXPECT_TRUE(list.Adapters().empty());
}

// Lengths above 32 give the full mask. /23 gives 255.255.254.0. /0 gives the all-zero mask, which
// prints as empty text like any unspecified address.
TEST(LocalAdapters, MaskFromPrefixLength)
{
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "0.0.0.0"}, {1, "128.0.0.0"}, {8, "255.0.0.0"}, {23, "255.255.254.0"},
        {31, "255.255.255.254"}, {32, "255.255.255.255"}, {40, "255.255.255.255"},
    };
    for (const auto& [length, text] : cases)
    {
        const uint32_t mask = Ipv4MaskFromPrefixLength(length);
        // The mask's memory bytes are read as an IPv4 address, which works because the mask is in
        // network order.
        EXPECT_EQ(CZelIpAddress::FromIpv4(reinterpret_cast<const uint8_t*>(&mask)).ToText(),
                  length == 0 ? u"" : AtoW(text))
            << int(length);
    }
}

namespace {

// A subnet mask is filled in only for IPv4 addresses; IPv6 adapters keep 0.
CLocalAdapter MakeAdapter(const char* address, uint8_t prefix, uint32_t type)
{
    CLocalAdapter adapter;
    InetSocketAddress raw;
    EXPECT_TRUE(StringToInetAddress(address, raw));
    adapter.m_UnicastAddress = CZelIpAddress(raw);
    adapter.m_PrefixLength = prefix;
    adapter.m_SubnetMask = adapter.m_UnicastAddress.IsIpv4() ? Ipv4MaskFromPrefixLength(prefix) : 0;
    adapter.m_InterfaceType = type;
    return adapter;
}

// Returns ChooseAdapters' ranking as the texts of the chosen adapters.
std::vector<std::u16string> Order(const char* destination, const std::vector<const CLocalAdapter*>& candidates)
{
    std::vector<std::u16string> texts;
    for (const CLocalAdapter* adapter : ChooseAdapters(Parse(destination), candidates))
        texts.push_back(adapter->m_UnicastAddress.ToText());
    return texts;
}

} // namespace

// For IPv4 destinations IPv6 adapters are left out, and the rest rank as wired on the subnet, then
// on the subnet, then wired, then any other.
TEST(ChooseAdapters, IPv4PrefersTheSubnetThenWired)
{
    const CLocalAdapter wiredElsewhere = MakeAdapter("10.20.0.5", 16, IF_TYPE_ETHERNET_CSMACD);
    const CLocalAdapter wifiOnSubnet = MakeAdapter("192.168.5.7", 24, IF_TYPE_IEEE80211);
    const CLocalAdapter v6 = MakeAdapter("fe80::7%3", 64, IF_TYPE_ETHERNET_CSMACD);
    const CLocalAdapter wifiElsewhere = MakeAdapter("172.16.0.9", 12, IF_TYPE_IEEE80211);
    const CLocalAdapter wiredOnSubnet = MakeAdapter("192.168.5.8", 24, IF_TYPE_ETHERNET_CSMACD);

    // The Wi-Fi adapter on the printer's subnet beats a wired one elsewhere; no IPv6 adapter.
    EXPECT_EQ(Order("192.168.5.20", {&wiredElsewhere, &v6, &wifiOnSubnet}),
              (std::vector<std::u16string>{u"192.168.5.7", u"10.20.0.5"}));
    // All four rules in turn: wired on subnet, on subnet, wired, any.
    EXPECT_EQ(Order("192.168.5.20", {&wifiElsewhere, &wiredElsewhere, &wifiOnSubnet, &v6, &wiredOnSubnet}),
              (std::vector<std::u16string>{u"192.168.5.8", u"192.168.5.7", u"10.20.0.5", u"172.16.0.9"}));
    // List order breaks ties.
    const CLocalAdapter wiredElsewhere2 = MakeAdapter("10.30.0.5", 16, IF_TYPE_ETHERNET_CSMACD);
    EXPECT_EQ(Order("192.168.9.1", {&wiredElsewhere2, &wifiElsewhere, &wiredElsewhere}),
              (std::vector<std::u16string>{u"10.30.0.5", u"10.20.0.5", u"172.16.0.9"}));
    // A mask of the candidate decides the subnet: 172.16.0.9/12 holds 172.31.255.1.
    EXPECT_EQ(Order("172.31.255.1", {&wiredElsewhere, &wifiElsewhere}),
              (std::vector<std::u16string>{u"172.16.0.9", u"10.20.0.5"}));
}

// For IPv6 destinations adapters with the same link-local-ness rank first, wired before wireless
// within each group, and IPv4 adapters are left out.
TEST(ChooseAdapters, IPv6MatchesLinkLocalNessThenWired)
{
    const CLocalAdapter wifiLinkLocal = MakeAdapter("fe80::1%2", 64, IF_TYPE_IEEE80211);
    const CLocalAdapter wiredGlobal = MakeAdapter("fd00::2", 64, IF_TYPE_ETHERNET_CSMACD);
    const CLocalAdapter wiredLinkLocal = MakeAdapter("fe80::3%4", 64, IF_TYPE_ETHERNET_CSMACD);
    const CLocalAdapter wifiGlobal = MakeAdapter("fd00::4", 64, IF_TYPE_IEEE80211);
    const CLocalAdapter v4 = MakeAdapter("10.0.0.1", 8, IF_TYPE_ETHERNET_CSMACD);
    const std::vector<const CLocalAdapter*> all{&wifiLinkLocal, &v4, &wiredGlobal, &wiredLinkLocal, &wifiGlobal};

    EXPECT_EQ(Order("fe80::99", all),
              (std::vector<std::u16string>{u"fe80::3%4", u"fe80::1%2", u"fd00::2", u"fd00::4"}));
    EXPECT_EQ(Order("fd00::99", all),
              (std::vector<std::u16string>{u"fd00::2", u"fd00::4", u"fe80::3%4", u"fe80::1%2"}));
    // Only FE 80 as the first two bytes counts as link-local.
    EXPECT_EQ(Order("febf::1", {&wifiLinkLocal, &wiredGlobal}),
              (std::vector<std::u16string>{u"fd00::2", u"fe80::1%2"}));
}

// An unusable or unset destination, or no candidates, gives an empty list.
TEST(ChooseAdapters, UnusableDestinationPicksNothing)
{
    const CLocalAdapter v4 = MakeAdapter("10.0.0.1", 8, IF_TYPE_ETHERNET_CSMACD);
    EXPECT_TRUE(ChooseAdapters(WithFamily(17), {&v4}).empty());
    EXPECT_TRUE(ChooseAdapters(CZelIpAddress(), {&v4}).empty());
    EXPECT_TRUE(ChooseAdapters(Parse("10.0.0.9"), {}).empty());
}

namespace {

// A resolver with fixed answers that counts how often it is asked.
class CFakeResolver : public IHostResolver
{
public:
    // Records every name asked, clears out, returns RESOLVE_HOST_NOT_FOUND for unknown names, and
    // otherwise parses the fixed answers in order.
    uint32_t Resolve(std::string_view name, std::vector<InetSocketAddress>& out) override
    {
        m_Asked.emplace_back(name);
        out.clear();
        const auto found = m_Answers.find(std::string(name));
        if (found == m_Answers.end())
            return RESOLVE_HOST_NOT_FOUND;
        for (const char* text : found->second)
        {
            InetSocketAddress raw;
            EXPECT_TRUE(StringToInetAddress(text, raw));
            out.push_back(raw);
        }
        return 0;
    }

    std::map<std::string, std::vector<const char*>> m_Answers;
    std::vector<std::string> m_Asked;
};

} // namespace

// Even the empty name goes to the resolver the first time and is cached afterwards; the IPv4
// answer wins over the link-local one listed first.
TEST(HostNameCache, EmptyNameAsksTheResolverFirstTime)
{
    CFakeResolver resolver;
    resolver.m_Answers[""] = {"fe80::5%2", "10.0.0.5"};
    CHostNameCache cache(resolver);
    CZelIpAddress address;
    EXPECT_EQ(cache.ResolveHostName(u"", address), 0u);
    EXPECT_EQ(address.ToAddressText(), u"10.0.0.5");
    EXPECT_EQ(resolver.m_Asked, std::vector<std::string>{""});
    // Now it is the cached name.
    EXPECT_EQ(cache.ResolveHostName(u"", address), 0u);
    EXPECT_EQ(resolver.m_Asked.size(), 1u);
}

TEST(HostNameCache, RemembersOnlyTheLastSuccessfulName)
{
    CFakeResolver resolver;
    resolver.m_Answers["printer"] = {"fd00::1", "10.0.0.1", "fd00::2", "10.0.0.2", "fd00::3"};
    resolver.m_Answers["v6only"] = {"fd00::7", "fd00::8"};
    resolver.m_Answers["Printer"] = {"10.9.9.9"};
    CHostNameCache cache(resolver);
    CZelIpAddress address;

    EXPECT_EQ(cache.ResolveHostName(u"printer", address), 0u);
    EXPECT_EQ(address.ToText(), u"10.0.0.2");  // the last A record
    EXPECT_EQ(cache.ResolveHostName(u"printer", address), 0u);
    EXPECT_EQ(resolver.m_Asked.size(), 1u);

    // A failure returns the resolver's code, leaves the address and keeps the cache.
    const CZelIpAddress before = address;
    EXPECT_EQ(cache.ResolveHostName(u"nowhere", address), RESOLVE_HOST_NOT_FOUND);
    EXPECT_TRUE(address == before);
    EXPECT_EQ(cache.ResolveHostName(u"printer", address), 0u);
    // The count is 2 for "printer" and "nowhere": the cached "printer" was not asked again.
    EXPECT_EQ(resolver.m_Asked.size(), 2u);

    // Exact, case-sensitive comparison.
    EXPECT_EQ(cache.ResolveHostName(u"Printer", address), 0u);
    EXPECT_EQ(address.ToText(), u"10.9.9.9");
    EXPECT_EQ(resolver.m_Asked.size(), 3u);

    EXPECT_EQ(cache.ResolveHostName(u"v6only", address), 0u);
    EXPECT_EQ(address.ToText(), u"fd00::7");  // no A record: the first answer
}

// An empty answer list gives RESOLVE_NO_DATA, leaves the address unset and is not cached, so the
// resolver is asked each time.
TEST(HostNameCache, SuccessWithoutAnAddressIsNoData)
{
    CFakeResolver resolver;
    resolver.m_Answers["empty"] = {};
    CHostNameCache cache(resolver);
    CZelIpAddress address;
    EXPECT_EQ(cache.ResolveHostName(u"empty", address), RESOLVE_NO_DATA);
    EXPECT_FALSE(address.IsSet());
    EXPECT_EQ(cache.ResolveHostName(u"empty", address), RESOLVE_NO_DATA);
    EXPECT_EQ(resolver.m_Asked.size(), 2u);
}

// Calls the real system resolver directly: numeric names resolve to themselves, the empty name
// gives this machine's set addresses, and a name with an embedded null is not found.
TEST(HostNameCache, SystemResolverAnswersNumericNamesAndThisMachine)
{
    std::vector<InetSocketAddress> answers;
    ASSERT_EQ(GetAddrInfo("127.0.0.1", answers), 0u);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(CZelIpAddress(answers[0]).ToText(), u"127.0.0.1");

    // This machine: at least its loopback when nothing else is up.
    ASSERT_EQ(GetAddrInfo("", answers), 0u);
    EXPECT_FALSE(answers.empty());
    for (const auto& answer : answers)
        EXPECT_TRUE(CZelIpAddress(answer).IsSet());

    EXPECT_EQ(GetAddrInfo(std::string_view("a\0b", 3), answers), RESOLVE_HOST_NOT_FOUND);
}
