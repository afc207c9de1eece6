// The system's list of network adapters with their unicast addresses, behind an interface so
// that the adapter logic can be fed made-up adapters.
#pragma once

#include "NetAddress.h"

#include <cstdint>
#include <string>
#include <vector>

// Interface types, in the numbering the transport uses.
constexpr uint32_t IF_TYPE_OTHER = 1;
constexpr uint32_t IF_TYPE_ETHERNET_CSMACD = 6;
constexpr uint32_t IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr uint32_t IF_TYPE_IEEE80211 = 71;
constexpr uint32_t IF_TYPE_TUNNEL = 131;

struct AdapterUnicastAddress
{
    InetSocketAddress address;  // scope id included for IPv6
    uint8_t onLinkPrefixLength;
};

// One adapter as the system reports it.
struct AdapterAddresses
{
    std::string friendlyName;  // UTF-8; the interface name
    std::string description;   // UTF-8
    uint32_t ipv6InterfaceIndex = 0;
    std::vector<uint8_t> physicalAddress;  // 0 to 8 bytes
    uint32_t interfaceType = IF_TYPE_OTHER;
    bool operStatusUp = false;
    std::vector<AdapterUnicastAddress> unicastAddresses;
};

class IAdapterSource
{
public:
    virtual ~IAdapterSource() = default;
    // Fills adapters (emptied first) in the system's order. Returns 0, ERROR_NO_DATA when the
    // system has no adapter at all, or another system error code.
    virtual uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& adapters) = 0;
};

// The adapters of this machine's current network namespace.
IAdapterSource& SystemAdapterSource();
