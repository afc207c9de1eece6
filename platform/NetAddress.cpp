/*
 * Converts between InetSocketAddress, whose byte array holds IPv4 or IPv6 fields at fixed offsets,
 * and system sockaddr structures, and wraps inet_ntop and getaddrinfo. Ports and the other fields
 * are copied byte for byte, with no change of byte order. StringToInetAddress takes numeric text
 * only. GetAddrInfo resolves names, maps getaddrinfo errors to RESOLVE_ codes, and for an empty
 * name returns the machine's own addresses. SystemHostResolver exposes GetAddrInfo through
 * IHostResolver.
 */
#include "NetAddress.h"

#include "SystemSocketAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

bool ToSystemAddress(const InetSocketAddress& address, sockaddr_storage& system, socklen_t& length)
{
    // Zeroed so that unset fields are zero; an unknown family returns false with length 0.
    std::memset(&system, 0, sizeof system);
    length = 0;
    if (address.family == ADDRESS_FAMILY_INET)
    {
        auto& v4 = reinterpret_cast<sockaddr_in&>(system);
        v4.sin_family = AF_INET;
        // Copied unchanged into sin_port, which is in network byte order, so the stored port must
        // be in that order too.
        v4.sin_port = address.port;
        std::memcpy(&v4.sin_addr, address.data + INET4_ADDRESS_OFFSET, 4);
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.family == ADDRESS_FAMILY_INET6)
    {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(system);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = address.port;
        std::memcpy(&v6.sin6_flowinfo, address.data + INET6_FLOWINFO_OFFSET, 4);
        std::memcpy(&v6.sin6_addr, address.data + INET6_ADDRESS_OFFSET, 16);
        std::memcpy(&v6.sin6_scope_id, address.data + INET6_SCOPE_ID_OFFSET, 4);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

bool FromSystemAddress(const sockaddr* system, socklen_t length, InetSocketAddress& address)
{
    // Zeroed first, so a failure leaves a zeroed address.
    std::memset(&address, 0, sizeof address);
    if (!system)
        return false;
    // A buffer shorter than the structure is rejected; the fields are then read through a local
    // copy instead of through the caller's pointer.
    if (system->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
    {
        sockaddr_in v4;
        std::memcpy(&v4, system, sizeof v4);
        address.family = ADDRESS_FAMILY_INET;
        address.port = v4.sin_port;
        std::memcpy(address.data + INET4_ADDRESS_OFFSET, &v4.sin_addr, 4);
        return true;
    }
    if (system->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
    {
        sockaddr_in6 v6;
        std::memcpy(&v6, system, sizeof v6);
        address.family = ADDRESS_FAMILY_INET6;
        address.port = v6.sin6_port;
        std::memcpy(address.data + INET6_FLOWINFO_OFFSET, &v6.sin6_flowinfo, 4);
        std::memcpy(address.data + INET6_ADDRESS_OFFSET, &v6.sin6_addr, 16);
        std::memcpy(address.data + INET6_SCOPE_ID_OFFSET, &v6.sin6_scope_id, 4);
        return true;
    }
    return false;
}

bool InetNtop(uint16_t family, const uint8_t* address, std::string& text)
{
    text.clear();
    // INET6_ADDRSTRLEN fits the text of either family. The address must point at 4 bytes for IPv4
    // or 16 for IPv6.
    char buffer[INET6_ADDRSTRLEN];
    const int systemFamily = family == ADDRESS_FAMILY_INET ? AF_INET : family == ADDRESS_FAMILY_INET6 ? AF_INET6 : -1;
    if (systemFamily < 0 || !address || !inet_ntop(systemFamily, address, buffer, sizeof buffer))
        return false;
    text = buffer;
    return true;
}

bool StringToInetAddress(std::string_view text, InetSocketAddress& address)
{
    std::memset(&address, 0, sizeof address);
    const std::string narrow(text);
    // An embedded zero would make c_str end the text early, so such text is refused.
    if (narrow.empty() || narrow.find('\0') != std::string::npos)
        return false;
    addrinfo hints{};
    // AI_NUMERICHOST accepts only literal addresses and does no lookup; SOCK_DGRAM keeps one entry
    // per address. Only the first entry is used, so "::1" yields an IPv6 address with port 0.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(narrow.c_str(), nullptr, &hints, &list) != 0 || !list)
        return false;
    const bool converted = FromSystemAddress(list->ai_addr, list->ai_addrlen, address);
    freeaddrinfo(list);
    return converted;
}

namespace {

uint32_t ResolverCode(int eai)
{
    // Codes not listed map to RESOLVE_NO_RECOVERY; EAI_NODATA is mapped only where the system
    // defines it.
    switch (eai)
    {
    case EAI_NONAME:
        return RESOLVE_HOST_NOT_FOUND;
    case EAI_AGAIN:
        return RESOLVE_TRY_AGAIN;
    case EAI_FAIL:
        return RESOLVE_NO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return RESOLVE_NO_DATA;
#endif
    default:
        return RESOLVE_NO_RECOVERY;
    }
}

// This machine's own addresses: those of interfaces that are up, loopback addresses only
// when no other interface has one.
uint32_t OwnAddresses(std::vector<InetSocketAddress>& out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return RESOLVE_NO_RECOVERY;
    std::vector<InetSocketAddress> loopback;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP))
            continue;
        // Families other than IPv4 get the IPv6 length, but FromSystemAddress rejects them by
        // family anyway.
        const socklen_t length = entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        InetSocketAddress address;
        if (!FromSystemAddress(entry->ifa_addr, length, address))
            continue;
        (entry->ifa_flags & IFF_LOOPBACK ? loopback : out).push_back(address);
    }
    freeifaddrs(list);
    if (out.empty())
        out = std::move(loopback);
    return out.empty() ? RESOLVE_HOST_NOT_FOUND : 0;
}

class CSystemHostResolver final : public IHostResolver
{
public:
    uint32_t Resolve(std::string_view name, std::vector<InetSocketAddress>& out) override
    {
        return GetAddrInfo(name, out);
    }
};

} // namespace

uint32_t GetAddrInfo(std::string_view name, std::vector<InetSocketAddress>& out)
{
    out.clear();
    if (name.empty())
        return OwnAddresses(out);
    const std::string narrow(name);
    // A name with an embedded zero would be looked up cut short.
    if (narrow.find('\0') != std::string::npos)
        return RESOLVE_HOST_NOT_FOUND;
    addrinfo* list = nullptr;
    // Null hints ask for all families and socket types, so an address can come back once per
    // socket type; every copy is kept.
    const int result = getaddrinfo(narrow.c_str(), nullptr, nullptr, &list);
    if (result != 0)
        return ResolverCode(result);
    for (const addrinfo* entry = list; entry; entry = entry->ai_next)
    {
        InetSocketAddress address;
        if (FromSystemAddress(entry->ai_addr, entry->ai_addrlen, address))
            out.push_back(address);
    }
    freeaddrinfo(list);
    // Returns 0 even when no entry converted and out stays empty.
    return 0;
}

IHostResolver& SystemHostResolver()
{
    // Constructed once, on the first call, and shared by every caller.
    static CSystemHostResolver resolver;
    return resolver;
}
