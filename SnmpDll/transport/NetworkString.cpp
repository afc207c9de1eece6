/*
 * Turns a user's address text into a CZelIpAddress: a bracketed IPv6 address with an optional
 * port, an address with a "/prefix" network suffix, an IPv4 address with one colon and a port, or
 * a bare IPv4 or IPv6 address. Text with any non-ASCII character is refused before it is narrowed,
 * and digits and lengths are checked before std::stoul runs, so stoul never sees an empty or
 * overlong number.
 */
#include "transport/NetworkString.h"

#include "ZelCStringConversions.h"

#include <string>

namespace ZelNetwork {
namespace {

// True only for 1 to `longest` ASCII digits, so a port of at most 5 digits or a prefix of at most
// 3 stays far inside unsigned long.
bool AllDigits(std::string_view text, size_t longest)
{
    if (text.empty() || text.size() > longest)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool ParsePort(std::string_view text, uint16_t& port)
{
    if (!AllDigits(text, 5))
        return false;
    const unsigned long value = std::stoul(std::string(text));
    if (value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool ParseAddress(std::string_view text, CZelIpAddress& address)
{
    InetSocketAddress raw{};
    if (!StringToInetAddress(text, raw))
        return false;
    address = CZelIpAddress(raw);
    return true;
}

} // namespace

bool ParseNetworkString(std::u16string_view wide, CZelIpAddress& address)
{
    for (const char16_t c : wide)
        if (c > 0x7F)
            return false;
    const std::string narrow = WtoA(wide);
    std::string_view text = narrow;
    CZelIpAddress parsed;
    uint16_t port = 0;

    if (!text.empty() && text.front() == '[')
    {
        const size_t close = text.find(']');
        if (close == std::string_view::npos)
            return false;
        // After the bracket comes either nothing (port 0) or ":" and a port, so "[fe80::1]x" and
        // "[fe80::1]:" both fail.
        const std::string_view after = text.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !ParsePort(after.substr(1), port)))
            return false;
        if (!ParseAddress(text.substr(1, close - 1), parsed) || !parsed.IsIpv6())
            return false;
    }
    else
    {
        // A network names its address; the prefix length only has to be one.
        const size_t slash = text.find('/');
        if (slash != std::string_view::npos)
        {
            const std::string_view prefix = text.substr(slash + 1);
            text = text.substr(0, slash);
            if (!AllDigits(prefix, 3))
                return false;
            const unsigned long bits = std::stoul(std::string(prefix));
            const bool ipv6 = text.find(':') != std::string_view::npos;
            if (bits > (ipv6 ? 128u : 32u))
                return false;
            // The network form writes straight into `address` and returns, so the port step below
            // is not reached.
            return ParseAddress(text, address);
        }
        const size_t colon = text.find(':');
        // Exactly one colon means IPv4 with a port; two or more mean an unbracketed IPv6 address,
        // which takes no port and is parsed whole.
        if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos)
        {
            // One colon: an IPv4 address with a port.
            if (!ParsePort(text.substr(colon + 1), port) || !ParseAddress(text.substr(0, colon), parsed) ||
                !parsed.IsIpv4())
                return false;
        }
        else if (!ParseAddress(text, parsed))
        {
            return false;
        }
    }
    // The port stays 0 when the text gave none, so the result then carries no port.
    parsed.SetPort(port);
    address = parsed;
    return true;
}

} // namespace ZelNetwork
