/*
 * Converts between UTF-8 and UTF-16 by hand. Decoding copies runs of bytes below 0x80 directly,
 * finding them eight at a time in AsciiRun. Every other sequence goes to DecodeOne, and code
 * points above U+FFFF are split into surrogate pairs. Encoding copies ASCII units likewise, joins
 * valid surrogate pairs and writes each code point with AppendUtf8. AtoW, WtoA and SecretWtoA stop
 * at the first zero and reserve room first, while the Append forms convert all of their input into
 * the caller's string.
 */
#include "ZelCStringConversions.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace ZelCStringConversions {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one code point starting at bytes[i]; returns the number of bytes consumed
// (at least 1) and the code point, or kReplacement for an ill-formed subsequence.
size_t DecodeOne(std::string_view bytes, size_t i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80)
    {
        cp = b0;
        return 1;
    }
    size_t need;
    // lo and hi bound only the first continuation byte: E0 takes A0–BF, ED takes 80–9F, F0 takes
    // 90–BF and F4 takes 80–8F; all later continuation bytes take 80–BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 1;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        else if (b0 == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    }
    else
    {
        // C0, C1, F5–FF and a stray continuation byte 80–BF cannot start a sequence, so each one
        // becomes a single replacement.
        cp = kReplacement;
        return 1;
    }
    // The lead byte keeps 5, 4 or 3 payload bits; E2 82 AC gives 0x02, then 0x82, then 0x20AC (the
    // euro sign).
    char32_t value = b0 & (0x3F >> need);
    size_t used = 1;
    for (size_t k = 0; k < need; ++k)
    {
        // A cut-off or broken sequence consumes only the bytes accepted so far, so E2 82 41 gives
        // U+FFFD and then "A".
        if (i + used >= bytes.size())
        {
            cp = kReplacement;
            return used;
        }
        const auto b = static_cast<unsigned char>(bytes[i + used]);
        const unsigned char low = k == 0 ? lo : 0x80;
        const unsigned char high = k == 0 ? hi : 0xBF;
        if (b < low || b > high)
        {
            cp = kReplacement;
            return used;
        }
        value = (value << 6) | (b & 0x3F);
        ++used;
    }
    cp = value;
    return used;
}

// Bytes below 0x80 stand for themselves in both forms; markup is mostly such bytes, so they
// are copied eight at a time.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// A word with any high bit stops the fast loop; the byte loop then finds the exact end of the run
// inside that word and covers a tail shorter than eight bytes.
size_t AsciiRun(const char* bytes, size_t size)
{
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word & kHighBits)
            break;
    }
    while (i < size && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

void Decode(std::string_view bytes, std::u16string& out)
{
    size_t i = 0;
    while (i < bytes.size())
    {
        const size_t run = AsciiRun(bytes.data() + i, bytes.size() - i);
        if (run)
        {
            const size_t at = out.size();
            out.resize(at + run);
            for (size_t k = 0; k < run; ++k)
                out[at + k] = static_cast<unsigned char>(bytes[i + k]);
            i += run;
            if (i == bytes.size())
                break;
        }
        char32_t cp;
        i += DecodeOne(bytes, i, cp);
        // U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(cp));
    }
}

// Only called with values up to U+10FFFF, so four bytes are enough; U+1F600 gives F0 9F 98 80.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

size_t AsciiUnits(const char16_t* text, size_t size)
{
    size_t i = 0;
    while (i < size && text[i] < 0x80)
        ++i;
    return i;
}

void Encode(std::u16string_view text, std::string& out)
{
    size_t i = 0;
    while (i < text.size())
    {
        const size_t run = AsciiUnits(text.data() + i, text.size() - i);
        if (run)
        {
            const size_t at = out.size();
            out.resize(at + run);
            for (size_t k = 0; k < run; ++k)
                out[at + k] = static_cast<char>(text[i + k]);
            i += run;
            if (i == text.size())
                break;
        }
        char32_t cp = text[i];
        // A high surrogate counts only when a low one follows; D83D DE00 joins to 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = kReplacement;
        AppendUtf8(out, cp);
        ++i;
    }
}

} // namespace

std::u16string AtoW(const char* text)
{
    if (!text)
        return {};
    return AtoW(std::string_view(text, std::strlen(text)));
}

std::u16string AtoW(std::string_view text)
{
    const auto zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    try
    {
        std::u16string out;
        // One UTF-8 byte never yields more than one UTF-16 unit (four bytes give two units), so
        // text.size() units are always enough.
        out.reserve(text.size());
        Decode(text, out);
        return out;
    }
    catch (const std::bad_alloc&)
    {
        return u"ZelCStringConversions::AtoW Error";
    }
}

std::string WtoA(const char16_t* text)
{
    if (!text)
        return {};
    return WtoA(std::u16string_view(text));
}

std::string WtoA(std::u16string_view text)
{
    const auto zero = text.find(u'\0');
    if (zero != std::u16string_view::npos)
        text = text.substr(0, zero);
    try
    {
        std::string out;
        out.reserve(text.size());
        Encode(text, out);
        return out;
    }
    catch (const std::bad_alloc&)
    {
        return "ZelCStrin::WtoA Error";
    }
}

std::string SecretWtoA(std::u16string_view text)
{
    const auto zero = text.find(u'\0');
    if (zero != std::u16string_view::npos)
        text = text.substr(0, zero);
    // Three bytes for each unit is the most any text needs (a pair of units makes four).
    std::string out;
    out.reserve(3 * text.size());
    Encode(text, out);
    return out;
}

void AppendAtoW(std::string_view text, std::u16string& out)
{
    Decode(text, out);
}

void AppendWtoA(std::u16string_view text, std::string& out)
{
    Encode(text, out);
}

bool IsWellFormedUtf8(std::string_view bytes)
{
    // EF BF BD passes as a real U+FFFD, but a lone C0 or a cut-off E2 82 yields the replacement
    // after one or two bytes and fails.
    for (size_t i = 0; i < bytes.size();)
    {
        char32_t cp;
        const size_t used = DecodeOne(bytes, i, cp);
        // A real U+FFFD is three bytes; a replacement for bad input is shorter or differs.
        if (cp == kReplacement && !(used == 3 && static_cast<unsigned char>(bytes[i]) == 0xEF))
            return false;
        i += used;
    }
    return true;
}

} // namespace ZelCStringConversions
