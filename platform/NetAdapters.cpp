/*
 * Builds the system's adapter list from getifaddrs, merging its entries by interface name into one
 * AdapterAddresses each, in the order names first appear. Link-layer (AF_PACKET) entries give the
 * index, hardware address, type, state and description, and IPv4 and IPv6 entries add unicast
 * addresses whose prefix length is counted from the netmask. Sysfs is read only when its ifindex
 * matches the link's, since sysfs may describe another network namespace. Interfaces with no
 * link-layer entry get their index from if_nametoindex and their type from an ioctl, without
 * sysfs. SystemAdapterSource hands out one shared instance.
 */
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
#include <sys/ioctl.h>
#include <sys/socket.h>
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

std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    // A missing, unreadable or empty file leaves the line empty, which callers take as no value.
    std::getline(file, line);
    return line;
}

// The sysfs entries of an interface, when they describe this one: sysfs shows the network
// namespace it was mounted in, which need not be ours.
bool SysfsDescribes(const std::string& name, int index)
{
    // The file holds the index as decimal text, so index 3 matches "3"; a missing file gives ""
    // and never matches.
    return FirstLine("/sys/class/net/" + name + "/ifindex") == std::to_string(index);
}

// A wireless interface is an Ethernet-framed one that the wireless stack owns.
bool IsWireless(const std::string& name)
{
    const std::string base = "/sys/class/net/" + name;
    return PathExists(base + "/wireless") || PathExists(base + "/phy80211");
}

uint32_t InterfaceType(unsigned short hardwareType, const std::string& name, bool sysfs)
{
    switch (hardwareType)
    {
    case ARPHRD_ETHER:
        // Without sysfs an Ethernet-framed link counts as wired, since the wireless check would
        // read another namespace's entries.
        return sysfs && IsWireless(name) ? IF_TYPE_IEEE80211 : IF_TYPE_ETHERNET_CSMACD;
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
    // A link without framing (ARPHRD_NONE) is counted as a tunnel as well.
    case ARPHRD_NONE:
        return IF_TYPE_TUNNEL;
    default:
        return IF_TYPE_OTHER;
    }
}

// The interface's alias when one is set, else the name of its driver, else its own name.
std::string Description(const std::string& name)
{
    const std::string base = "/sys/class/net/" + name;
    std::string alias = FirstLine(base + "/ifalias");
    if (!alias.empty())
        return alias;
    char target[PATH_MAX];
    // readlink does not add a terminating zero, so the string is built from the returned length;
    // the link's last path component is the driver, so a target of "x/drivers/abc" gives "abc".
    const ssize_t length = ::readlink((base + "/device/driver").c_str(), target, sizeof target - 1);
    if (length > 0)
    {
        const std::string driver(target, static_cast<size_t>(length));
        // With no '/' in the target, npos + 1 wraps to 0 and the whole target is kept.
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
    // A null name gives an empty one; "eth0:1" becomes "eth0".
    std::string result(name ? name : "");
    const auto colon = result.find(':');
    if (colon != std::string::npos)
        result.resize(colon);
    return result;
}

// The link-layer type of an interface (ARPHRD_...), or ARPHRD_VOID when it cannot be read.
unsigned short HardwareType(const std::string& name)
{
    ifreq request{};
    // The name and its terminating zero must fit in ifr_name; the zeroed request supplies that
    // zero.
    if (name.size() >= sizeof request.ifr_name)
        return ARPHRD_VOID;
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return ARPHRD_VOID;
    // The probe socket is closed whether or not the ioctl succeeded.
    const bool read = ::ioctl(probe, SIOCGIFHWADDR, &request) == 0;
    ::close(probe);
    return read ? request.ifr_hwaddr.sa_family : ARPHRD_VOID;
}

class CSystemAdapterSource final : public IAdapterSource
{
public:
    uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& adapters) override
    {
        // Emptied first, so every failure returns with no adapters.
        adapters.clear();
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : kErrorInvalidFunction;

        // Finds or appends the adapter by name by linear search. The returned reference is used
        // only until the next call, since emplace_back may move the elements.
        auto adapterOf = [&adapters](const std::string& name) -> AdapterAddresses& {
            auto found = std::find_if(adapters.begin(), adapters.end(),
                                      [&name](const AdapterAddresses& a) { return a.friendlyName == name; });
            if (found != adapters.end())
                return *found;
            AdapterAddresses& added = adapters.emplace_back();
            added.friendlyName = name;
            return added;
        };

        std::vector<std::string> withLink;
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
        {
            const std::string name = InterfaceName(entry->ifa_name);
            // An entry without an address still creates its adapter and sets its up state.
            if (!entry->ifa_addr)
            {
                // A link without a hardware address (a tunnel, say) comes without one.
                adapterOf(name).operStatusUp = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
                continue;
            }
            const int family = entry->ifa_addr->sa_family;
            if (family == AF_PACKET)
            {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                AdapterAddresses& adapter = adapterOf(name);
                adapter.ipv6InterfaceIndex = static_cast<uint32_t>(link->sll_ifindex);
                // sll_addr holds at most 8 bytes, matching the 0 to 8 bytes physicalAddress
                // allows.
                const size_t macLength = std::min<size_t>(link->sll_halen, 8);
                adapter.physicalAddress.assign(link->sll_addr, link->sll_addr + macLength);
                const bool sysfs = SysfsDescribes(name, link->sll_ifindex);
                adapter.interfaceType = InterfaceType(link->sll_hatype, name, sysfs);
                adapter.operStatusUp = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
                adapter.description = sysfs ? Description(name) : name;
                // Recorded so that the pass after the loop leaves this adapter's link data alone.
                withLink.push_back(name);
            }
            else if (family == AF_INET || family == AF_INET6)
            {
                AdapterAddresses& adapter = adapterOf(name);
                AdapterUnicastAddress unicast{};
                // ifaddrs gives no address length, so it follows from the family, and
                // FromSystemAddress checks it.
                const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
                // The adapter was already created by adapterOf, so an unconvertible address still
                // leaves its adapter listed.
                if (!FromSystemAddress(entry->ifa_addr, length, unicast.address))
                    continue;
                unicast.onLinkPrefixLength = PrefixLength(entry->ifa_netmask);
                adapter.unicastAddresses.push_back(unicast);
            }
        }
        ::freeifaddrs(list);

        // Interfaces without a link-layer entry: index and type from the interface itself.
        for (auto& adapter : adapters)
        {
            if (std::find(withLink.begin(), withLink.end(), adapter.friendlyName) != withLink.end())
                continue;
            // Gives 0 when the name no longer names an interface.
            adapter.ipv6InterfaceIndex = ::if_nametoindex(adapter.friendlyName.c_str());
            adapter.interfaceType = InterfaceType(HardwareType(adapter.friendlyName), adapter.friendlyName, false);
            adapter.description = adapter.friendlyName;
        }
        // ERROR_NO_DATA only when getifaddrs returned no entries at all.
        return adapters.empty() ? ERROR_NO_DATA : 0;
    }
};

} // namespace

IAdapterSource& SystemAdapterSource()
{
    // Constructed once, on the first call, and shared by every caller.
    static CSystemAdapterSource source;
    return source;
}
