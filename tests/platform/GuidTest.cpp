/*
 * Tests the GUID text functions. Only the braced form with hex digits of either case parses, and
 * FormatGuid always writes upper case. The narrow and UTF-16 overloads of ParseGuid agree, a
 * refused string leaves the target untouched, and the stored bytes follow the host's field order.
 */
#include "Guid.h"
#include "Unknown.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GuidTest, ParsesAndFormatsTheBracedForm)
{
    struct Case
    {
        const char* text;
        const char* formatted;
    };
    const Case cases[] = {
        {"{00000000-0000-0000-C000-000000000046}", "{00000000-0000-0000-C000-000000000046}"},
        {"{cdb62fc0-8bed-434e-86fb-a2cae55f19ea}", "{CDB62FC0-8BED-434E-86FB-A2CAE55F19EA}"},
        {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
    };
    for (const auto& c : cases)
    {
        GUID guid{};
        ASSERT_TRUE(ParseGuid(std::string_view(c.text), guid)) << c.text;
        EXPECT_EQ(FormatGuid(guid), c.formatted);
        GUID wide{};
        // The UTF-16 string is widened byte by byte, which works because every input is ASCII.
        const std::u16string text(c.text, c.text + std::strlen(c.text));
        ASSERT_TRUE(ParseGuid(std::u16string_view(text), wide));
        EXPECT_EQ(guid, wide);
    }
}

TEST(GuidTest, RefusesEverythingElseAndLeavesTheValue)
{
    // Each entry breaks one rule: a brace missing, trailing text, a non-hex digit, hyphens moved,
    // a wrong separator or bracket, or a space in place of a digit.
    const char* bad[] = {
        "",
        "00000000-0000-0000-C000-000000000046",
        "{00000000-0000-0000-C000-000000000046",
        "{00000000-0000-0000-C000-000000000046}x",
        "{00000000-0000-0000-C000-00000000004G}",
        "{0000000-00000-0000-C000-000000000046}",
        "{00000000-0000-0000-C0000-00000000046}",
        "{00000000_0000-0000-C000-000000000046}",
        "(00000000-0000-0000-C000-000000000046)",
        "{ 0000000-0000-0000-C000-000000000046}",
    };
    for (const char* text : bad)
    {
        // Starting from a known value shows that a failed parse writes nothing.
        GUID guid = IID_IUnknown;
        EXPECT_FALSE(ParseGuid(std::string_view(text), guid)) << text;
        EXPECT_EQ(guid, IID_IUnknown);
    }
}

// Callers compare identifiers byte for byte; the fields sit in host order as binary callers
// lay them out.
TEST(GuidTest, LayoutAndComparison)
{
    constexpr GUID id = MakeGuid("{01020304-0506-0708-090A-0B0C0D0E0F10}");
    // On a little-endian host, Data1 0x01020304 lays out as 4,3,2,1, Data2 and Data3 each swap
    // their two bytes, and the eight Data4 bytes stay as written.
    const uint8_t expected[16] = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(std::memcmp(&id, expected, 16), 0);
    GUID other = id;
    EXPECT_TRUE(IsEqualGUID(id, other));
    // Flipping one bit of the last byte is enough for IsEqualGUID to see a difference.
    other.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualGUID(id, other));
    GUID parsed{};
    ASSERT_TRUE(ParseGuid(std::string_view("{01020304-0506-0708-090a-0b0c0d0e0f10}"), parsed));
    EXPECT_EQ(parsed, id);
}

} // namespace
