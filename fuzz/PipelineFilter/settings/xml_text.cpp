// The marker-based XML text helpers on arbitrary text and markers. The input is cut at zero
// bytes into: text, outer open, outer close, inner open, inner close, value.
#include "settings/ZelXmlText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace ZelXmlText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> fields;
    size_t begin = 0;
    // At most five zero bytes split the input, so the last field, the value, keeps any zeros after
    // them.
    while (fields.size() < 5)
    {
        const size_t zero = input.find('\0', begin);
        if (zero == std::string_view::npos)
            break;
        fields.push_back(input.substr(begin, zero - begin));
        begin = zero + 1;
    }
    fields.push_back(input.substr(begin));
    // Missing fields become empty views: "a\0b" gives text "a", outer open "b", and empty markers
    // and value.
    fields.resize(6);
    const std::string_view text = fields[0];

    std::string inner;
    // Text found between markers is a part of the text, so it cannot be longer.
    if (GetTextBetween(text, fields[1], fields[2], inner) && inner.size() > text.size())
        std::abort();

    std::string value;
    if (!GetElementValue(text, fields[1], fields[2], fields[3], fields[4], value) && !value.empty())
        std::abort();

    std::string changed(text);
    // A failed set must leave the text unchanged.
    if (!SetElementValue(changed, fields[1], fields[2], fields[3], fields[4], fields[5]) && changed != text)
        std::abort();

    for (const std::string_view sample : {text, fields[5]})
        if (DecodeEntities(EncodeEntities(sample)) != sample)
            std::abort();

    std::string replaced(text);
    const size_t count = ReplaceAll(replaced, fields[1], fields[2]);
    // Each replacement changes the size by new minus old: two replacements of "ab" by "xyz" add 2.
    if (replaced.size() != text.size() + count * fields[2].size() - count * fields[1].size())
        std::abort();

    // Checksums chain: continuing text's checksum (from 23) over fields[1] must equal the checksum
    // of both joined.
    if (TextChecksum(fields[1], TextChecksum(text, 23)) != TextChecksum(std::string(text) + std::string(fields[1]), 23))
        std::abort();

    const std::string_view trimmed = Trim(text);
    if (trimmed.size() > text.size())
        std::abort();
    return 0;
}
