// IPv4 and IPv6 socket addresses with their text forms, the local adapter addresses the
// transport sends from, the order in which adapters are tried for a destination, host name
// resolution with its one-entry cache, and the text form of MAC addresses.
#pragma once

#include "NetAdapters.h"
#include "NetAddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZelNetwork {

// A 28-byte IPv4-or-IPv6 socket address (family 2 or 23), copied by value. Every other
// family is an unusable address.
class CZelIpAddress
{
public:
    CZelIpAddress();
    explicit CZelIpAddress(const InetSocketAddress& address) : m_Address(address) {}
    // port in host order
    static CZelIpAddress FromIpv4(const uint8_t* address4, uint16_t port = 0);
    static CZelIpAddress FromIpv6(const uint8_t* address16, uint16_t port = 0, uint32_t scopeId = 0,
                                  uint32_t flowInfo = 0);

    uint16_t Family() const { return m_Address.family; }
    bool IsIpv4() const { return m_Address.family == ADDRESS_FAMILY_INET; }
    bool IsIpv6() const { return m_Address.family == ADDRESS_FAMILY_INET6; }
    // Port in host order (0 = none).
    uint16_t Port() const;
    // The 4 or 16 address bytes in network order.
    const uint8_t* Ipv4Bytes() const { return m_Address.data + INET4_ADDRESS_OFFSET; }
    const uint8_t* Ipv6Bytes() const { return m_Address.data + INET6_ADDRESS_OFFSET; }
    uint32_t FlowInfo() const;
    uint32_t ScopeId() const;
    void SetFlowInfo(uint32_t flowInfo);
    void SetScopeId(uint32_t scopeId);

    // IPv4 with a non-zero address, IPv6 with any non-zero address byte.
    bool IsSet() const;
    // Port in host order; changes nothing for a family other than IPv4 and IPv6.
    void SetPort(uint16_t port);
    // Same family and same address bytes; port, flow info and scope id do not count.
    bool IsSameAddress(const CZelIpAddress& other) const;

    // 192.168.1.20:161, [fe80::1%5]:161, fe80::1%5; empty for a zero or unusable address.
    std::u16string ToText() const;
    // The address alone, without port or scope.
    std::u16string ToAddressText() const;
    // "IPv4", "IPv6" or "Unknown".
    const char16_t* FamilyName() const;
    // Diagnostic text; the label defaults to "CZelIpAddress".
    std::u16string Dump(const char16_t* label = nullptr) const;

    const InetSocketAddress& SocketAddress() const { return m_Address; }
    InetSocketAddress& SocketAddress() { return m_Address; }

    // Every byte equal.
    bool operator==(const CZelIpAddress& other) const;

private:
    InetSocketAddress m_Address;
};
static_assert(sizeof(CZelIpAddress) == 28);

// Upper-case hexadecimal pairs joined by "-" (00-1B-2C-3D-4E-5F); empty for no bytes.
std::u16string MacToText(const std::vector<uint8_t>& mac);

// One unicast address of one local adapter that is up and is Ethernet or IEEE 802.11.
class CLocalAdapter
{
public:
    CZelIpAddress m_UnicastAddress;  // scope id included
    // Where this address's broadcasts go: the subnet's directed broadcast address (IPv4) or
    // the link-local all-nodes group ff02::1 (IPv6); port 0.
    CZelIpAddress m_TargetAddress;
    uint32_t m_InterfaceIndex = 0;  // for joining the multicast group
    std::u16string m_Description;   // friendly name ": " description
    std::vector<uint8_t> m_PhysicalAddress;
    uint32_t m_SubnetMask = 0;  // network byte order; 0 for IPv6
    uint8_t m_PrefixLength = 0;
    uint32_t m_InterfaceType = IF_TYPE_ETHERNET_CSMACD;  // 6 or 71
};

// The IPv4 mask of a prefix length, in network byte order; all ones beyond 32.
uint32_t Ipv4MaskFromPrefixLength(uint8_t prefixLength);

// The local adapter addresses, rebuilt from an adapter source.
class CLocalAdapterList
{
public:
    explicit CLocalAdapterList(IAdapterSource& source = SystemAdapterSource()) : m_Source(&source) {}

    // Rebuilds the list. True on success, including a system without adapters; false (and an
    // empty list) when the system query fails.
    bool RefreshAdapters();
    void Clear() { m_Adapters.clear(); }
    void SetSource(IAdapterSource& source) { m_Source = &source; }

    const std::vector<std::unique_ptr<CLocalAdapter>>& Adapters() const { return m_Adapters; }
    // The records in list order, for ChooseAdapters and the broadcast services.
    std::vector<const CLocalAdapter*> AdapterPointers() const;

private:
    IAdapterSource* m_Source;
    std::vector<std::unique_ptr<CLocalAdapter>> m_Adapters;
};

// The candidates of the destination's family in the order in which they are tried for it:
// IPv6 prefers a wired adapter whose link-local-ness matches the destination's, IPv4 a wired
// adapter on the destination's subnet; list order breaks ties. Other families get nothing.
std::vector<const CLocalAdapter*> ChooseAdapters(const CZelIpAddress& destination,
                                                 const std::vector<const CLocalAdapter*>& candidates);

// Name resolution that remembers its last answer: asking again for the same name (exact,
// case-sensitive) answers from memory without asking the resolver. Nothing is remembered
// until a lookup succeeds, so even the empty name (this machine) is asked of the resolver.
// Not guarded: its users are serialized by the command lock.
class CHostNameCache
{
public:
    explicit CHostNameCache(IHostResolver& resolver) : m_Resolver(resolver) {}
    // 0 and the address (the last IPv4 answer, else the first), or the resolver's error code
    // with address and cache unchanged.
    uint32_t ResolveHostName(std::u16string_view name, CZelIpAddress& address);

private:
    IHostResolver& m_Resolver;
    bool m_Valid = false;
    std::u16string m_Name;
    CZelIpAddress m_Address;
};

// The process-wide cache over the system resolver.
uint32_t ResolveHostName(std::u16string_view name, CZelIpAddress& address);

} // namespace ZelNetwork
