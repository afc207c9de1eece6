/*
 * Compares, parses and formats 16-byte identifiers. Parsing reads the 32 hex digits into bytes in
 * text order and builds the fields from them most significant byte first, and formatting writes
 * them back the same way. The text form therefore does not depend on the host's byte order.
 */
#include "Guid.h"

#include <cstring>

bool IsEqualGUID(const GUID& a, const GUID& b)
{
    // The fields add up to 16 bytes with no padding, so every byte compared belongs to a field.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

namespace {

template <typename Char>
bool ParseGuidText(std::basic_string_view<Char> text, GUID& guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}')
        return false;
    uint8_t bytes[16];
    size_t count = 0;
    // Dashes sit at indexes 9, 14, 19 and 24. Each group holds an even number of digits (8, 4, 4,
    // 4, 12), so the inner loop always reads two digits per byte and count ends at exactly 16.
    for (size_t i = 1; i < 37;)
    {
        if (i == 9 || i == 14 || i == 19 || i == 24)
        {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        uint8_t value = 0;
        for (int half = 0; half < 2; ++half, ++i)
        {
            const Char c = text[i];
            uint8_t nibble;
            if (c >= '0' && c <= '9')
                nibble = static_cast<uint8_t>(c - '0');
            else if (c >= 'A' && c <= 'F')
                nibble = static_cast<uint8_t>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                nibble = static_cast<uint8_t>(c - 'a' + 10);
            else
                return false;
            value = static_cast<uint8_t>(value * 16 + nibble);
        }
        bytes[count++] = value;
    }
    // guid is written only after every character has passed, so a false return leaves it
    // unchanged. For example, "{01234567-..." gives the bytes 01 23 45 67 and Data1 0x01234567.
    guid.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    // Data4 keeps its bytes in text order, with no swapping.
    std::memcpy(guid.Data4, bytes + 8, 8);
    return true;
}

} // namespace

bool ParseGuid(std::string_view text, GUID& guid)
{
    return ParseGuidText(text, guid);
}

bool ParseGuid(std::u16string_view text, GUID& guid)
{
    return ParseGuidText(text, guid);
}

std::string FormatGuid(const GUID& guid)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "{";
    // Writes the most significant digit first; put(0x0A, 2) uses shift 4, then 0, giving "0A".
    auto put = [&](uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text += kDigits[(value >> shift) & 0xF];
    };
    put(guid.Data1, 8);
    text += '-';
    put(guid.Data2, 4);
    text += '-';
    put(guid.Data3, 4);
    text += '-';
    // Data4[0] and Data4[1] make up the fourth group; the other six bytes make up the fifth.
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    text += '-';
    for (int i = 2; i < 8; ++i)
        put(guid.Data4[i], 2);
    text += '}';
    return text;
}
