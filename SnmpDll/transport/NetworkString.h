// Address texts as a user types them after "Printer.Set": an IPv4 or IPv6 address, with a
// port ("10.0.0.5:80", "[fe80::1%12]:161"), in brackets, or as a network ("10.0.0.0/24").
// Host names are not addresses here.
#pragma once

#include "transport/ZelIpAddress.h"

#include <string_view>

namespace ZelNetwork {

// True and the address (port, IPv6 scope id included) when the text is one of those forms.
bool ParseNetworkString(std::u16string_view text, CZelIpAddress& address);

} // namespace ZelNetwork
