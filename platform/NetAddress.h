// The socket address value of the transport and the system services that read or write it:
// address text, address parsing and host name resolution.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Family numbers carried inside the address value. They are the numbers the transport was
// designed with, not this system's AF_* numbers; the socket layer converts at each call.
constexpr uint16_t ADDRESS_FAMILY_INET = 2;
constexpr uint16_t ADDRESS_FAMILY_INET6 = 23;

// 28-byte IPv4-or-IPv6 socket address:
//   family (16-bit), port (16-bit, network byte order), then
//   IPv4: address (4 bytes, network order), 8 zero bytes, 8 unused bytes;
//   IPv6: flow info (32-bit), address (16 bytes, network order), scope id (32-bit).
struct InetSocketAddress
{
    uint16_t family;
    uint16_t port;
    uint8_t data[24];
};
static_assert(sizeof(InetSocketAddress) == 28);

constexpr size_t INET4_ADDRESS_OFFSET = 0;  // within data
constexpr size_t INET6_FLOWINFO_OFFSET = 0;
constexpr size_t INET6_ADDRESS_OFFSET = 4;
constexpr size_t INET6_SCOPE_ID_OFFSET = 20;

// Text of a 4-byte (ADDRESS_FAMILY_INET) or 16-byte (ADDRESS_FAMILY_INET6) address in the
// system's usual notation, without port or scope. False for any other family.
bool InetNtop(uint16_t family, const uint8_t* address, std::string& text);

// Parses a numeric IPv4 or IPv6 address text (UTF-8) ("ff02::01", "10.0.0.1"); an IPv6 text may carry
// a numeric scope ("fe80::1%5"). No port, no host names. False when the text is no address.
bool StringToInetAddress(std::string_view text, InetSocketAddress& address);

// Resolver error codes, in the numbering the transport reports.
constexpr uint32_t RESOLVE_HOST_NOT_FOUND = 11001;
constexpr uint32_t RESOLVE_TRY_AGAIN = 11002;
constexpr uint32_t RESOLVE_NO_RECOVERY = 11003;
constexpr uint32_t RESOLVE_NO_DATA = 11004;

// Asks the system resolver for every address of name (UTF-8) (no service, no hints), in the order the
// resolver gives them. The empty name stands for this machine: its answer is the addresses
// of this machine's interfaces that are up, loopback only when there is no other.
// Returns 0 or one of the RESOLVE_ codes; out is emptied first.
uint32_t GetAddrInfo(std::string_view name, std::vector<InetSocketAddress>& out);

// The host name resolver as an object, so that its users can be given another in tests.
class IHostResolver
{
public:
    virtual ~IHostResolver() = default;
    virtual uint32_t Resolve(std::string_view name, std::vector<InetSocketAddress>& out) = 0;
};

// The system resolver (GetAddrInfo).
IHostResolver& SystemHostResolver();
