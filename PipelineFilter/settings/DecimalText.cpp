/*
 * Reads and writes 32-bit decimals by hand and with to_chars, so the process locale plays no part.
 */
#include "settings/DecimalText.h"

#include <charconv>
#include <limits>

namespace DecimalText {

int32_t ParseInt32(std::string_view text)
{
    size_t i = 0;
    // White space is the space and the bytes from tab to carriage return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a magnitude one past the largest positive value, enough to tell an
    // overflow in either direction.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Held at kLimit so the magnitude never grows past it: "-2147483648" reaches kLimit
        // exactly and negates to the minimum, while "9999999999" stops at kLimit and becomes the
        // maximum.
        if (magnitude > kLimit)
            magnitude = kLimit;
    }
    if (negative)
        return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(magnitude == kLimit ? kLimit - 1 : magnitude);
}

std::string FormatInt32(int32_t value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace DecimalText
