// Class and interface identifiers: 16-byte values with the usual text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". The memory layout (32-bit, two 16-bit fields in
// host order, then 8 bytes) is what binary callers pass by reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
// Identifiers are always passed by reference, which at the binary level is a pointer.
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool IsEqualGUID(const GUID& a, const GUID& b);
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

// Parses the braced form; hexadecimal digits in either case. Anything else (missing braces,
// wrong group lengths, trailing text) gives false and leaves guid unchanged.
bool ParseGuid(std::string_view text, GUID& guid);
bool ParseGuid(std::u16string_view text, GUID& guid);

// Braced form with upper-case digits.
std::string FormatGuid(const GUID& guid);

// Identifier literal for constants: MakeGuid("{...}") in a constant expression fails to
// compile when the text is malformed.
consteval GUID MakeGuid(const char (&text)[39])
{
    auto digit = [](char c) -> uint32_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint32_t>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<uint32_t>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f')
            return static_cast<uint32_t>(c - 'a' + 10);
        throw "not a hexadecimal digit";
    };
    auto hex = [&](int from, int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value * 16 + digit(text[from + i]);
        return value;
    };
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' || text[37] != '}')
        throw "not a braced identifier";
    GUID guid{hex(1, 8), static_cast<uint16_t>(hex(10, 4)), static_cast<uint16_t>(hex(15, 4)), {}};
    guid.Data4[0] = static_cast<uint8_t>(hex(20, 2));
    guid.Data4[1] = static_cast<uint8_t>(hex(22, 2));
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
    return guid;
}
