/*
 * Holds an IPv4 or IPv6 socket address as a raw InetSocketAddress and reads and writes its fields
 * at fixed offsets, keeping the port in network order and converting it on each access. The text
 * forms are built from those fields, and the bare-address form is cut out of the full one.
 * CLocalAdapterList turns an adapter source's report into one CLocalAdapter per usable unicast
 * address, with a broadcast target worked out for each family. ChooseAdapters orders those records
 * for a destination by trying lists of rules from first to last. Host names go through a cache
 * that keeps only the last successful answer.
 */
#include "transport/ZelIpAddress.h"

#include "SystemCodes.h"
#include "ZelCStringConversions.h"
#include "base/TextFormat.h"

#include <algorithm>
#include <cstring>

namespace ZelNetwork {

namespace {

// The high byte is written first in memory and read back as a host integer, so the stored value is
// big-endian on any host: 161 becomes the bytes 00 A1.
uint16_t ToNetworkOrder16(uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint16_t result;
    std::memcpy(&result, bytes, 2);
    return result;
}

// The inverse of ToNetworkOrder16: the first stored byte is the high one.
uint16_t FromNetworkOrder16(uint16_t value)
{
    uint8_t bytes[2];
    std::memcpy(bytes, &value, 2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// memcpy reads possibly unaligned bytes without an aliasing cast; the result keeps the bytes'
// memory order, so network-order bytes stay network order.
uint32_t Load32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Only the first two address bytes are compared, against FE 80.
bool IsLinkLocal(const CZelIpAddress& address)
{
    return address.Ipv6Bytes()[0] == 0xFE && address.Ipv6Bytes()[1] == 0x80;
}

} // namespace

CZelIpAddress::CZelIpAddress()
{
    // Zeroing sets the family to 0, which is neither IPv4 nor IPv6, so a default address is
    // unusable and IsSet is false; it also gives operator== defined bytes to compare.
    std::memset(&m_Address, 0, sizeof m_Address);
}

CZelIpAddress CZelIpAddress::FromIpv4(const uint8_t* address4, uint16_t port)
{
    CZelIpAddress result;
    result.m_Address.family = ADDRESS_FAMILY_INET;
    result.m_Address.port = ToNetworkOrder16(port);
    std::memcpy(result.m_Address.data + INET4_ADDRESS_OFFSET, address4, 4);
    return result;
}

CZelIpAddress CZelIpAddress::FromIpv6(const uint8_t* address16, uint16_t port, uint32_t scopeId, uint32_t flowInfo)
{
    CZelIpAddress result;
    result.m_Address.family = ADDRESS_FAMILY_INET6;
    result.m_Address.port = ToNetworkOrder16(port);
    std::memcpy(result.m_Address.data + INET6_ADDRESS_OFFSET, address16, 16);
    // The scope id and flow info are stored as raw host-order values, unlike the port.
    result.SetScopeId(scopeId);
    result.SetFlowInfo(flowInfo);
    return result;
}

uint16_t CZelIpAddress::Port() const
{
    return FromNetworkOrder16(m_Address.port);
}

uint32_t CZelIpAddress::FlowInfo() const
{
    return Load32(m_Address.data + INET6_FLOWINFO_OFFSET);
}

uint32_t CZelIpAddress::ScopeId() const
{
    return Load32(m_Address.data + INET6_SCOPE_ID_OFFSET);
}

void CZelIpAddress::SetFlowInfo(uint32_t flowInfo)
{
    std::memcpy(m_Address.data + INET6_FLOWINFO_OFFSET, &flowInfo, 4);
}

void CZelIpAddress::SetScopeId(uint32_t scopeId)
{
    std::memcpy(m_Address.data + INET6_SCOPE_ID_OFFSET, &scopeId, 4);
}

bool CZelIpAddress::IsSet() const
{
    if (IsIpv4())
        return Load32(Ipv4Bytes()) != 0;
    if (IsIpv6())
        return std::any_of(Ipv6Bytes(), Ipv6Bytes() + 16, [](uint8_t b) { return b != 0; });
    return false;
}

void CZelIpAddress::SetPort(uint16_t port)
{
    if (IsIpv4() || IsIpv6())
        m_Address.port = ToNetworkOrder16(port);
}

bool CZelIpAddress::IsSameAddress(const CZelIpAddress& other) const
{
    if (Family() != other.Family())
        return false;
    if (IsIpv4())
        return std::memcmp(Ipv4Bytes(), other.Ipv4Bytes(), 4) == 0;
    if (IsIpv6())
        return std::memcmp(Ipv6Bytes(), other.Ipv6Bytes(), 16) == 0;
    return false;
}

std::u16string CZelIpAddress::ToText() const
{
    if (!IsSet())
        return {};
    std::string address;
    if (IsIpv4())
    {
        if (!InetNtop(ADDRESS_FAMILY_INET, Ipv4Bytes(), address))
            return {};
        if (Port() != 0)
            return FormatText("%s:%u", address.c_str(), static_cast<unsigned>(Port()));
        return AtoW(address);
    }
    if (!InetNtop(ADDRESS_FAMILY_INET6, Ipv6Bytes(), address))
        return {};
    // "%%%u" yields a literal percent sign and the number: scope 5 gives "%5". With a port it goes
    // inside the brackets, "[fe80::1%5]:161"; without one it is appended, "fe80::1%5".
    const std::u16string scope = ScopeId() != 0 ? FormatText("%%%u", ScopeId()) : std::u16string();
    if (Port() != 0)
        return FormatText("[%s%s]:%u", address.c_str(), Narrow(scope).c_str(), static_cast<unsigned>(Port()));
    return AtoW(address) + scope;
}

std::u16string CZelIpAddress::ToAddressText() const
{
    std::u16string text = ToText();
    if (IsIpv4())
    {
        const auto colon = text.find(u':');
        if (colon != std::u16string::npos)
            text.resize(colon);
    }
    else if (IsIpv6())
    {
        const auto start = text.find_first_not_of(u'[');
        text.erase(0, start == std::u16string::npos ? text.size() : start);
        const auto bracket = text.find(u']');
        if (bracket != std::u16string::npos)
            text.resize(bracket);
        const auto percent = text.find(u'%');
        if (percent != std::u16string::npos)
            text.resize(percent);
    }
    return text;
}

const char16_t* CZelIpAddress::FamilyName() const
{
    return IsIpv4() ? u"IPv4" : IsIpv6() ? u"IPv6" : u"Unknown";
}

std::u16string CZelIpAddress::Dump(const char16_t* label) const
{
    std::u16string text = u"\n";
    text += label ? label : u"CZelIpAddress";
    text += u": ";
    text += FamilyName();
    text += u": ";
    text += ToText();
    if (IsIpv6())
    {
        text += FormatText("  flowinfo:%u, ", FlowInfo());
        text += FormatText("  scope_id:%u, ", ScopeId());
        // The scope id is split into a zone (low 28 bits) and a level (top 4 bits): scope 5 is
        // zone 5, level 0.
        text += FormatText("  scope_struct zone:%u  level:%u", ScopeId() & 0x0FFFFFFFu, ScopeId() >> 28);
    }
    return text;
}

bool CZelIpAddress::operator==(const CZelIpAddress& other) const
{
    // Compares all 28 bytes, including the port, flow info and scope id, which IsSameAddress
    // ignores.
    return std::memcmp(&m_Address, &other.m_Address, sizeof m_Address) == 0;
}

std::u16string MacToText(const std::vector<uint8_t>& mac)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (size_t i = 0; i < mac.size(); ++i)
    {
        if (i != 0)
            text += u'-';
        // The high nibble comes first, so the byte 0x1B becomes "1B".
        text += kDigits[mac[i] >> 4];
        text += kDigits[mac[i] & 0x0F];
    }
    return text;
}

uint32_t Ipv4MaskFromPrefixLength(uint8_t prefixLength)
{
    // Prefixes 0 and 32 or more are handled apart because shifting a 32-bit value by 32 is
    // undefined. Prefix 24 gives 0xFFFFFF00 in host order.
    const uint32_t hostOrder = prefixLength == 0 ? 0u : prefixLength >= 32 ? 0xFFFFFFFFu : ~0u << (32 - prefixLength);
    const uint8_t bytes[4] = {static_cast<uint8_t>(hostOrder >> 24), static_cast<uint8_t>(hostOrder >> 16),
                              static_cast<uint8_t>(hostOrder >> 8), static_cast<uint8_t>(hostOrder)};
    // The mask is laid out as bytes FF FF FF 00 and loaded like an address, so it can be ANDed
    // directly with Load32 of address bytes.
    return Load32(bytes);
}

bool CLocalAdapterList::RefreshAdapters()
{
    // The list is cleared before the query, so a failed query leaves it empty, and ERROR_NO_DATA
    // gives an empty list with success.
    m_Adapters.clear();
    std::vector<AdapterAddresses> system;
    const uint32_t result = m_Source->GetAdaptersAddresses(system);
    if (result == ERROR_NO_DATA)
        return true;
    if (result != 0)
        return false;

    InetSocketAddress allNodes;
    // The IPv6 all-nodes group, parsed once per refresh and used as every IPv6 record's target.
    StringToInetAddress("ff02::01", allNodes);

    for (const AdapterAddresses& adapter : system)
    {
        // Adapters that are down, or that are neither Ethernet nor IEEE 802.11, contribute no
        // records.
        if (!adapter.operStatusUp ||
            (adapter.interfaceType != IF_TYPE_ETHERNET_CSMACD && adapter.interfaceType != IF_TYPE_IEEE80211))
            continue;
        for (const AdapterUnicastAddress& unicast : adapter.unicastAddresses)
        {
            if (unicast.address.family != ADDRESS_FAMILY_INET && unicast.address.family != ADDRESS_FAMILY_INET6)
                continue;
            auto record = std::make_unique<CLocalAdapter>();
            record->m_UnicastAddress = CZelIpAddress(unicast.address);
            if (record->m_UnicastAddress.IsIpv4())
            {
                record->m_SubnetMask = Ipv4MaskFromPrefixLength(unicast.onLinkPrefixLength);
                const uint32_t broadcast = Load32(record->m_UnicastAddress.Ipv4Bytes()) | ~record->m_SubnetMask;
                uint8_t bytes[4];
                std::memcpy(bytes, &broadcast, 4);
                record->m_TargetAddress = CZelIpAddress::FromIpv4(bytes);
            }
            else
                record->m_TargetAddress = CZelIpAddress(allNodes);
            // The IPv6 interface index is stored for both families; CreateSocketContext uses it
            // when it joins the multicast group.
            record->m_InterfaceIndex = adapter.ipv6InterfaceIndex;
            record->m_Description = AtoW(adapter.friendlyName + ": " + adapter.description);
            record->m_PhysicalAddress = adapter.physicalAddress;
            // The prefix length is stored as reported; the mask stays 0 for IPv6 records.
            record->m_PrefixLength = unicast.onLinkPrefixLength;
            record->m_InterfaceType = adapter.interfaceType;
            m_Adapters.push_back(std::move(record));
        }
    }
    return true;
}

std::vector<const CLocalAdapter*> CLocalAdapterList::AdapterPointers() const
{
    std::vector<const CLocalAdapter*> pointers;
    pointers.reserve(m_Adapters.size());
    for (const auto& adapter : m_Adapters)
        pointers.push_back(adapter.get());
    return pointers;
}

std::vector<const CLocalAdapter*> ChooseAdapters(const CZelIpAddress& destination,
                                                 const std::vector<const CLocalAdapter*>& candidates)
{
    using Rule = bool (*)(const CZelIpAddress& destination, const CLocalAdapter& candidate);
    // For each pick the rules are tried in order, and the first rule that matches any remaining
    // candidate picks the earliest such candidate in list order. The last rule always matches, so
    // a pick is found while candidates remain.
    static constexpr Rule kIpv6Rules[] = {
        [](const CZelIpAddress& d, const CLocalAdapter& c) {
            return c.m_InterfaceType == IF_TYPE_ETHERNET_CSMACD && IsLinkLocal(c.m_UnicastAddress) == IsLinkLocal(d);
        },
        [](const CZelIpAddress& d, const CLocalAdapter& c) { return IsLinkLocal(c.m_UnicastAddress) == IsLinkLocal(d); },
        [](const CZelIpAddress&, const CLocalAdapter& c) { return c.m_InterfaceType == IF_TYPE_ETHERNET_CSMACD; },
        [](const CZelIpAddress&, const CLocalAdapter&) { return true; },
    };
    static constexpr auto kSameSubnet = [](const CZelIpAddress& d, const CLocalAdapter& c) {
        return (Load32(d.Ipv4Bytes()) & c.m_SubnetMask) == (Load32(c.m_UnicastAddress.Ipv4Bytes()) & c.m_SubnetMask);
    };
    static constexpr Rule kIpv4Rules[] = {
        [](const CZelIpAddress& d, const CLocalAdapter& c) {
            return c.m_InterfaceType == IF_TYPE_ETHERNET_CSMACD && kSameSubnet(d, c);
        },
        [](const CZelIpAddress& d, const CLocalAdapter& c) { return kSameSubnet(d, c); },
        [](const CZelIpAddress&, const CLocalAdapter& c) { return c.m_InterfaceType == IF_TYPE_ETHERNET_CSMACD; },
        [](const CZelIpAddress&, const CLocalAdapter&) { return true; },
    };

    std::vector<const CLocalAdapter*> ordered;
    if (!destination.IsIpv4() && !destination.IsIpv6())
        return ordered;
    const auto& rules = destination.IsIpv4() ? kIpv4Rules : kIpv6Rules;

    std::vector<const CLocalAdapter*> remaining;
    // Null entries and candidates of another family are dropped.
    for (const CLocalAdapter* candidate : candidates)
        if (candidate && candidate->m_UnicastAddress.Family() == destination.Family())
            remaining.push_back(candidate);

    while (!remaining.empty())
    {
        auto pick = remaining.end();
        for (Rule rule : rules)
        {
            pick = std::find_if(remaining.begin(), remaining.end(),
                                [&](const CLocalAdapter* c) { return rule(destination, *c); });
            if (pick != remaining.end())
                break;
        }
        ordered.push_back(*pick);
        remaining.erase(pick);
    }
    return ordered;
}

uint32_t CHostNameCache::ResolveHostName(std::u16string_view name, CZelIpAddress& address)
{
    // A hit needs the exact same UTF-16 name and a cached success.
    if (m_Valid && name == m_Name)
    {
        address = m_Address;
        return 0;
    }
    std::vector<InetSocketAddress> answers;
    // A resolver error is returned at once, leaving the address and the cache untouched.
    const uint32_t result = m_Resolver.Resolve(WtoA(name), answers);
    if (result != 0)
        return result;
    CZelIpAddress chosen;
    for (const InetSocketAddress& answer : answers)
    {
        const CZelIpAddress candidate(answer);
        // The first usable answer is kept unless a later IPv4 answer replaces it: [v6, v4a, v4b]
        // gives v4b, and [v6a, v6b] gives v6a.
        if (!chosen.IsSet() || candidate.IsIpv4())
            chosen = candidate;
    }
    // A resolver that succeeds without one usable address has not found the host.
    if (!chosen.IsSet())
        return RESOLVE_NO_DATA;
    // The cache is written only after a successful lookup, replacing the one remembered name.
    m_Name = name;
    m_Address = chosen;
    m_Valid = true;
    address = chosen;
    return 0;
}

uint32_t ResolveHostName(std::u16string_view name, CZelIpAddress& address)
{
    // Built on first call and shared by every later call; the static's construction is
    // thread-safe, but the cache's own use is not guarded here.
    static CHostNameCache cache(SystemHostResolver());
    return cache.ResolveHostName(name, address);
}

} // namespace ZelNetwork
