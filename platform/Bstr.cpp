/*
 * Allocates and frees length-prefixed UTF-16 strings: each block holds a 32-bit byte count, the
 * text and one zero unit, and the returned pointer sits just past the count, so SysStringLen and
 * SysFreeString step back four bytes to reach it.
 */
#include "Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// The limit keeps length * 2 inside 32 bits: the largest accepted length, 2147483643, gives a
// 4294967286-byte prefix.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    // The byte length must fit the 32-bit prefix.
    if (length > (std::numeric_limits<uint32_t>::max() - 8) / 2)
        return nullptr;
    // Example: length 5 gives bytes 10 and a block of 4 + 10 + 2 = 16 bytes.
    const uint32_t bytes = length * 2;
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* result = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    // A null text with a non-zero length gives that many zero units.
    if (text && length)
        std::memcpy(result, text, bytes);
    else if (length)
        std::memset(result, 0, bytes);
    // The terminator is written in every case, so even a length of 0 yields a readable empty
    // string.
    result[length] = u'\0';
    return result;
}

BSTR SysAllocString(const char16_t* text)
{
    if (!text)
        return SysAllocStringLen(nullptr, 0);
    return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(const char16_t* text)
{
    if (!text)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / 2;
}
