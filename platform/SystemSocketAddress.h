// Conversion between the transport's address value and this system's socket addresses.
// Used only by the platform layer's own sources.
#pragma once

#include "NetAddress.h"

#include <sys/socket.h>

// False (and length 0) for a family other than IPv4 and IPv6.
bool ToSystemAddress(const InetSocketAddress& address, sockaddr_storage& system, socklen_t& length);
// False (and the value zeroed) for a system family other than AF_INET and AF_INET6.
bool FromSystemAddress(const sockaddr* system, socklen_t length, InetSocketAddress& address);
