/*
 * Converts bytes to standard Base64 and back. Encoding hands the whole buffer to OpenSSL's
 * EVP_EncodeBlock. Decoding removes blanks, then turns each four-character group into one to three
 * bytes, checking the alphabet and the placement of "=" itself.
 */
#include "ZelBase64.h"

#include <openssl/evp.h>

namespace ZelBase64 {

std::string Encode(const uint8_t* bytes, size_t count)
{
    // Each started group of three bytes takes four characters, so 5 bytes need 8; the text is then
    // cut to the length EVP_EncodeBlock reports.
    std::string text(4 * ((count + 2) / 3), '\0');
    if (count)
    {
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
        text.resize(static_cast<size_t>(written));
    }
    return text;
}

namespace {

int Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool Decode(std::string_view text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        compact.push_back(c);
    }
    // Checked after blanks are removed, so a group may be split across lines.
    if (compact.size() % 4 != 0)
        return false;
    bytes.reserve(compact.size() / 4 * 3);
    for (size_t i = 0; i < compact.size(); i += 4)
    {
        const bool last = i + 4 == compact.size();
        int v[4];
        int fill = 0;
        for (int k = 0; k < 4; ++k)
        {
            const char c = compact[i + k];
            if (c == '=')
            {
                // "=" only at the end of the last group, at most two of them.
                if (!last || k < 2)
                    return false;
                v[k] = 0;
                ++fill;
                continue;
            }
            if (fill)
                return false;
            v[k] = Value(c);
            if (v[k] < 0)
                return false;
        }
        // Four 6-bit values make 24 bits; "TWE=" gives 19, 22, 4 and 0 with fill 1, so group is
        // 0x4D6100 and only the bytes 0x4D, 0x61 ("Ma") are kept.
        const uint32_t group = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        if (fill < 2)
            bytes.push_back(static_cast<uint8_t>(group >> 8));
        if (fill < 1)
            bytes.push_back(static_cast<uint8_t>(group));
    }
    return true;
}

} // namespace ZelBase64
