#include "NetAdapters.h"

#include "SystemCodes.h"
#include "SystemSocketAddress.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// System error code for a failed adapter query other than lack of memory.
constexpr uint32_t kErrorInvalidFunction = 1;

bool PathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A wireless interface is an Ethernet-framed one that the wireless stack owns.
bool IsWireless(const std::string& name)
{
    const std::string base = "/sys/class/net/" + name;
    return PathExists(base + "/wireless") || PathExists(base + "/phy80211");
}

uint32_t InterfaceType(unsigned short hardwareType, const std::string& name)
{
    switch (hardwareType)
    {
    case ARPHRD_ETHER:
        return IsWireless(name) ? IF_TYPE_IEEE80211 : IF_TYPE_ETHERNET_CSMACD;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return IF_TYPE_IEEE80211;
    case ARPHRD_LOOPBACK:
        return IF_TYPE_SOFTWARE_LOOPBACK;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE:
        return IF_TYPE_TUNNEL;
    default:
        return IF_TYPE_OTHER;
    }
}

std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The interface's alias when one is set, else the name of its driver, else its own name.
std::string Description(const std::string& name)
{
    const std::string base = "/sys/class/net/" + name;
    std::string alias = FirstLine(base + "/ifalias");
    if (!alias.empty())
        return alias;
    char target[PATH_MAX];
    const ssize_t length = ::readlink((base + "/device/driver").c_str(), target, sizeof target - 1);
    if (length > 0)
    {
        const std::string driver(target, static_cast<size_t>(length));
        return driver.substr(driver.find_last_of('/') + 1);
    }
    return name;
}

uint8_t PrefixLength(const sockaddr* mask)
{
    if (!mask)
        return 0;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    if (mask->sa_family == AF_INET)
    {
        bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        count = 4;
    }
    else if (mask->sa_family == AF_INET6)
    {
        bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
        count = 16;
    }
    else
        return 0;
    uint8_t length = 0;
    for (size_t i = 0; i < count; ++i)
        length = static_cast<uint8_t>(length + std::popcount(bytes[i]));
    return length;
}

// IPv4 addresses of labelled aliases come under "eth0:1"; they belong to "eth0".
std::string InterfaceName(const char* name)
{
    std::string result(name ? name : "");
    const auto colon = result.find(':');
    if (colon != std::string::npos)
        result.resize(colon);
    return result;
}

class CSystemAdapterSource final : public IAdapterSource
{
public:
    uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& adapters) override
    {
        adapters.clear();
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : kErrorInvalidFunction;

        auto adapterOf = [&adapters](const std::string& name) -> AdapterAddresses& {
            auto found = std::find_if(adapters.begin(), adapters.end(),
                                      [&name](const AdapterAddresses& a) { return a.friendlyName == name; });
            if (found != adapters.end())
                return *found;
            AdapterAddresses& added = adapters.emplace_back();
            added.friendlyName = name;
            return added;
        };

        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
        {
            if (!entry->ifa_addr)
                continue;
            const std::string name = InterfaceName(entry->ifa_name);
            const int family = entry->ifa_addr->sa_family;
            if (family == AF_PACKET)
            {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                AdapterAddresses& adapter = adapterOf(name);
                adapter.ipv6InterfaceIndex = static_cast<uint32_t>(link->sll_ifindex);
                const size_t macLength = std::min<size_t>(link->sll_halen, 8);
                adapter.physicalAddress.assign(link->sll_addr, link->sll_addr + macLength);
                adapter.interfaceType = InterfaceType(link->sll_hatype, name);
                adapter.operStatusUp = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
                adapter.description = Description(name);
            }
            else if (family == AF_INET || family == AF_INET6)
            {
                AdapterAddresses& adapter = adapterOf(name);
                AdapterUnicastAddress unicast{};
                const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
                if (!FromSystemAddress(entry->ifa_addr, length, unicast.address))
                    continue;
                unicast.onLinkPrefixLength = PrefixLength(entry->ifa_netmask);
                adapter.unicastAddresses.push_back(unicast);
            }
        }
        ::freeifaddrs(list);

        // An interface that has no link-layer entry is of no known type.
        for (auto& adapter : adapters)
        {
            if (adapter.ipv6InterfaceIndex == 0)
                adapter.ipv6InterfaceIndex = ::if_nametoindex(adapter.friendlyName.c_str());
            if (adapter.description.empty())
                adapter.description = Description(adapter.friendlyName);
        }
        return adapters.empty() ? ERROR_NO_DATA : 0;
    }
};

} // namespace

IAdapterSource& SystemAdapterSource()
{
    static CSystemAdapterSource source;
    return source;
}
