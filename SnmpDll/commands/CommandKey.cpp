/*
 * Turns the text keys of commands into values: a key is split at its dots into components, which
 * are compared case-insensitively, joined back together or read as a clamped 32-bit index, a
 * hexadecimal 64-bit handle, or MAC address bytes. MacText does the reverse of ToMacBytes, writing
 * bytes as dash-separated hex pairs.
 */
#include "commands/CommandKey.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace SnmpKey {

namespace {

// The platform's wide-character space test.
bool IsWideSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::u16string_view Trim(std::u16string_view text)
{
    while (!text.empty() && IsWideSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsWideSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool IsMacSeparator(char16_t c) { return c == u'.' || c == u' ' || c == u'+' || c == u'-'; }

// "0x" + token read as a hexadecimal number, stopping at the first non-digit, as a 32-bit
// signed value; false when no digit follows the prefix.
bool HexTokenValue(std::u16string_view token, int64_t& value)
{
    // More than eight digits wrap modulo 2^32 before the signed cast, so "FFFFFFFF" gives -1 and
    // "1FF" gives 511.
    uint32_t accumulated = 0;
    size_t digits = 0;
    for (char16_t c : token)
    {
        const int d = HexDigit(c);
        if (d < 0)
            break;
        accumulated = accumulated * 16 + static_cast<uint32_t>(d);
        ++digits;
    }
    if (!digits)
        return false;
    value = static_cast<int32_t>(accumulated);
    return true;
}

} // namespace

ComponentList Split(std::u16string_view key)
{
    // Starting with one empty component means a key with no dot gives one component. Inner and
    // trailing empty parts are kept ("Printers." gives "Printers" and ""), but leading ones are
    // dropped (".a" gives "a").
    ComponentList components(1);
    for (char16_t c : key)
    {
        if (c == u'.')
            components.emplace_back();
        else
            components.back().push_back(c);
    }
    size_t leadingEmpty = 0;
    while (leadingEmpty < components.size() && components[leadingEmpty].empty())
        ++leadingEmpty;
    components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(leadingEmpty));
    return components;
}

bool SameWord(std::u16string_view text, std::u16string_view word)
{
    // Only ASCII letters are folded, and the four-iterator equal also requires the same length, so
    // "count" matches "Count" but not "Counts".
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return std::equal(text.begin(), text.end(), word.begin(), word.end(),
                      [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

std::u16string RestOfKey(const ComponentList& components, size_t position)
{
    std::u16string rest;
    // The parts after position are joined, not the part at position itself: {"A", "Search", "x",
    // "y"} with position 1 gives "x.y", and a position at or past the end gives empty text.
    for (size_t i = position + 1; i < components.size(); ++i)
    {
        if (i != position + 1)
            rest.push_back(u'.');
        rest += components[i];
    }
    return rest;
}

std::u16string JoinAll(const ComponentList& components)
{
    std::u16string all;
    for (size_t i = 0; i < components.size(); ++i)
    {
        if (i)
            all.push_back(u'.');
        all += components[i];
    }
    return all;
}

bool ToIndex(std::u16string_view component, int32_t& value)
{
    const std::u16string_view text = Trim(component);
    value = 0;
    // Empty or all-space text is accepted as index 0.
    if (text.empty())
        return true;
    size_t i = 0;
    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-')
    {
        negative = text[i] == u'-';
        ++i;
    }
    const size_t firstDigit = i;
    int64_t magnitude = 0;
    // The limit of 2^31 lets "-2147483648" fit exactly, and saturating at it keeps a long run of
    // digits from overflowing int64.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        magnitude = magnitude * 10 + (text[i] - u'0');
        if (magnitude > kLimit)
            magnitude = kLimit; // saturates; the value is clamped below
    }
    // "12a", "+" and "-" are rejected.
    if (i == firstDigit || i != text.size())
        return false; // no digits, or characters left over
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // "99999999999" saturates at 2147483648 and is clamped to 2147483647; with a minus sign it
    // becomes -2147483648.
    if (signedValue > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    else if (signedValue < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    else
        value = static_cast<int32_t>(signedValue);
    return true;
}

bool ToWindowHandle(std::u16string_view component, uint64_t& value)
{
    std::u16string_view text = Trim(component);
    auto dropFront = [&text](char16_t a, char16_t b) {
        while (!text.empty() && (text.front() == a || text.front() == b))
            text.remove_prefix(1);
    };
    // Zeros, trailing x's, leading x's and zeros again are stripped, so "0x1A" becomes "1A" (26),
    // and "0" becomes empty text, which yields 0 and true.
    dropFront(u'0', u'0');
    while (!text.empty() && (text.back() == u'x' || text.back() == u'X'))
        text.remove_suffix(1);
    dropFront(u'x', u'X');
    dropFront(u'0', u'0');
    value = 0;
    // Seventeen or more hex digits cannot fit in 64 bits.
    if (text.size() > 16)
        return false;
    uint64_t result = 0;
    uint64_t weight = 1;
    // Digits are read from the right with weights 1, 16, 256 and so on, so any non-hex character
    // fails the whole text.
    for (size_t i = text.size(); i-- > 0;)
    {
        const int d = HexDigit(text[i]);
        if (d < 0)
            return false;
        result += static_cast<uint64_t>(d) * weight;
        weight *= 16;
    }
    value = result;
    return true;
}

std::vector<uint8_t> ToMacBytes(std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size())
    {
        // Runs of '.', ' ', '+' or '-' separate tokens, so "00-1B 44" gives 0x00, 0x1B and 0x44. A
        // token without a leading hex digit adds no byte, and a value over 255 becomes 255.
        while (i < text.size() && IsMacSeparator(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !IsMacSeparator(text[i]))
            ++i;
        if (i == start)
            continue;
        int64_t number = 0;
        if (!HexTokenValue(text.substr(start, i - start), number))
            continue;
        const int64_t magnitude = number < 0 ? -number : number;
        bytes.push_back(static_cast<uint8_t>(magnitude > 255 ? 255 : magnitude));
    }
    return bytes;
}

std::u16string MacText(const std::vector<uint8_t>& bytes)
{
    std::u16string text;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        char pair[4];
        // "%.2X" pads to two uppercase digits, so {0x0, 0x1B} becomes "00-1B".
        std::snprintf(pair, sizeof pair, "%.2X", bytes[i]);
        if (i)
            text.push_back(u'-');
        text.push_back(static_cast<char16_t>(pair[0]));
        text.push_back(static_cast<char16_t>(pair[1]));
    }
    return text;
}

} // namespace SnmpKey
