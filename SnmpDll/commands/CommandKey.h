// Command keys: a dotted UTF-16 text cut into components. Every level of the command tree
// dispatches on the 32-bit key hash of one component; index components hash to 0x80000000.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SnmpKey {

using ComponentList = std::vector<std::u16string>;

constexpr uint32_t kIndexHash = 0x80000000u;

// Cuts the key at every '.', then drops empty components at the front. Empty components in
// the middle or at the end stay. A key of dots only gives an empty list.
ComponentList Split(std::u16string_view key);

// Pairs of code units, ASCII upper case folded to lower case, XORed as (second << 16) | first.
// A component starting with a digit, '-' or '.' is an index component.
constexpr uint32_t KeyHash(std::u16string_view c)
{
    if (c.empty())
        return 0;
    if ((c[0] >= u'0' && c[0] <= u'9') || c[0] == u'-' || c[0] == u'.')
        return kIndexHash;
    auto lower = [](char16_t u) -> uint32_t { return (u >= u'A' && u <= u'Z') ? u + 32u : u; };
    uint32_t h = 0;
    for (size_t i = 0; i < c.size(); i += 2)
    {
        const uint32_t a = lower(c[i]);
        const uint32_t b = i + 1 < c.size() ? lower(c[i + 1]) : 0;
        h ^= (b << 16) | a;
    }
    return h;
}

// The same text but for the case of ASCII letters.
bool SameWord(std::u16string_view text, std::u16string_view word);

// The components after position, joined with '.'.
std::u16string RestOfKey(const ComponentList& components, size_t position);
std::u16string JoinAll(const ComponentList& components);

// Signed 32-bit decimal after trimming white space; out-of-range values become the nearest
// limit; every character must be used. The empty text converts to 0.
bool ToIndex(std::u16string_view component, int32_t& value);

// Hexadecimal window handle: leading zeros and an "x" prefix or suffix are dropped; at most
// 16 digits remain.
bool ToWindowHandle(std::u16string_view component, uint64_t& value);

// One byte per hexadecimal token between '.', ' ', '+' and '-' (tokens that do not convert
// are skipped; values above 255 become 255).
std::vector<uint8_t> ToMacBytes(std::u16string_view text);

// Upper-case hexadecimal pairs joined by '-'.
std::u16string MacText(const std::vector<uint8_t>& bytes);

} // namespace SnmpKey
