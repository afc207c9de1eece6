/*
 * Checks the helpers that take a dotted command key apart: Split breaks the key at dots into
 * components, KeyHash turns a component into a 32-bit number without regard to case, and RestOfKey
 * or JoinAll glue the remaining components back into one argument. ToIndex, ToWindowHandle and
 * ToMacBytes parse component text as a decimal index, a hexadecimal handle or MAC bytes, and
 * MacText turns bytes back into text. Each test pins expected values, so any change to a helper's
 * output shows here.
 */
#include "commands/CommandKey.h"

#include <gtest/gtest.h>

#include <limits>

using namespace SnmpKey;

namespace {

// Because these are static_asserts, KeyHash has to be constexpr, and changing the hash breaks the
// build. A one-character key hashes to its own code unit.
static_assert(KeyHash(u"?") == 0x0000003F);
static_assert(KeyHash(u"k") == 0x0000006B);
static_assert(KeyHash(u"Info") == 0x0001000F);
static_assert(KeyHash(u"Count") == 0x00010062);
static_assert(KeyHash(u"Name") == 0x00040003);
static_assert(KeyHash(u"Index") == 0x000B0075);
static_assert(KeyHash(u"Id") == 0x00640069);
static_assert(KeyHash(u"IndexOfName") == 0x00670017);
static_assert(KeyHash(u"OIDofName") == 0x00050069);

TEST(KeyHashTest, WorkedValuesAndFirstLevelKeys)
{
    struct Case
    {
        const char16_t* key;
        uint32_t hash;
    } cases[] = {
        {u"3", 0x80000000}, {u"-1", 0x80000000}, {u".x", 0x80000000}, {u"", 0},
        {u"DllBuild", 0x00030011}, {u"Wake", 0x0004001C}, {u"SnmpCommunity", 0x00060075},
        {u"Agent", 0x00090070}, {u"TevHeader", 0x00090071}, {u"Printers", 0x000A001F},
        {u"Test", 0x00110007}, {u"Host", 0x001B001B}, {u"Shutdown", 0x001D0015},
        {u"Error", 0x001D0065}, {u"WindowNoPinToTaskBar", 0x001F0002}, {u"Restart", 0x00630014},
        {u"Tev", 0x00650002}, {u"Decrypt", 0x0067000A}, {u"Suspend", 0x006B0001},
        {u"EncryptTest", 0x006B001A}, {u"Encrypt", 0x006C000B}, {u"MacAddress", 0x0072006B},
        {u"Timeout", 0x00790002}, {u"Printer", 0x0079001F}, {u"Agents", 0x007A0070},
        {u"\u00C4", 0x000000C4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyHash(c.key), c.hash) << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key));
    EXPECT_EQ(KeyHash(u"DLLBUILD"), KeyHash(u"DllBuild"));
    EXPECT_EQ(KeyHash(u"dllbuild"), KeyHash(u"DllBuild"));
}

TEST(SplitTest, ComponentsAsTheyStand)
{
    // Leading empty components are dropped, while inner and trailing empty ones are kept. Spaces
    // inside a component are kept, and a key of dots alone gives no components.
    EXPECT_EQ(Split(u".Printer.Name"), (ComponentList{u"Printer", u"Name"}));
    EXPECT_EQ(Split(u"Printer..Name"), (ComponentList{u"Printer", u"", u"Name"}));
    EXPECT_EQ(Split(u"Printer.Name."), (ComponentList{u"Printer", u"Name", u""}));
    EXPECT_EQ(Split(u"..a. b "), (ComponentList{u"a", u" b "}));
    EXPECT_TRUE(Split(u"").empty());
    EXPECT_TRUE(Split(u"...").empty());
}

TEST(RestOfKeyTest, JoinsTheArguments)
{
    const auto parts = Split(u"Wake.00.11.22.33.44.55");
    // The join starts after component n. With seven parts, n 5 gives only "55", and n 6 leaves
    // nothing, giving "".
    EXPECT_EQ(RestOfKey(parts, 0), u"00.11.22.33.44.55");
    EXPECT_EQ(RestOfKey(parts, 5), u"55");
    EXPECT_EQ(RestOfKey(parts, 6), u"");
    EXPECT_EQ(JoinAll(Split(u"Tev.Fetch.?")), u"Tev.Fetch.?");
}

TEST(ToIndexTest, DecimalWithClampingAndFullConsumption)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {u" 12 ", true, 12}, {u"12a", false, 0}, {u"0x10", false, 0}, {u"", true, 0}, {u"  ", true, 0},
        {u"-5", true, -5}, {u"+7", true, 7}, {u"-", false, 0}, {u"1 2", false, 0},
        {u"99999999999", true, std::numeric_limits<int32_t>::max()},
        {u"-99999999999999999999", true, std::numeric_limits<int32_t>::min()},
        {u"2147483648", true, std::numeric_limits<int32_t>::max()},
        {u"-2147483648", true, std::numeric_limits<int32_t>::min()},
        {u"\u00A012\u3000", true, 12},
    };
    for (const auto& c : cases)
    {
        // The -77 preset is checked only when parsing succeeds, so a failure may leave any value.
        int32_t value = -77;
        EXPECT_EQ(ToIndex(c.text, value), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok)
        {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ToWindowHandleTest, HexadecimalHandles)
{
    uint64_t value = 1;
    // The 0x prefix is optional and its case is free, empty text gives 0, and a 17th digit or a
    // non-hex digit fails.
    EXPECT_TRUE(ToWindowHandle(u"0X00ff", value));
    EXPECT_EQ(value, 255u);
    EXPECT_TRUE(ToWindowHandle(u"0x0001F4A2", value));
    EXPECT_EQ(value, 0x1F4A2u);
    EXPECT_TRUE(ToWindowHandle(u"", value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(ToWindowHandle(u"ffffffffffffffff", value));
    EXPECT_EQ(value, 0xffffffffffffffffu);
    EXPECT_FALSE(ToWindowHandle(u"1ffffffffffffffff", value)); // 17 digits
    EXPECT_FALSE(ToWindowHandle(u"12g4", value));
}

TEST(MacBytesTest, TokensToBytesAndBack)
{
    const std::vector<uint8_t> mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(ToMacBytes(u"00-1a-2B-3c-4d-5e"), mac);
    EXPECT_EQ(ToMacBytes(u"00.1a.2B.3c.4d.5e"), mac);
    // Any run of non-hex characters separates tokens, so "zz" is skipped. A three-digit token such
    // as 1FF gives 0xFF. MacText writes uppercase bytes joined with dashes.
    EXPECT_EQ(ToMacBytes(u"00 1a+2B--3c 4d 5e"), mac);
    EXPECT_EQ(ToMacBytes(u"1FF"), (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(ToMacBytes(u"zz-01"), (std::vector<uint8_t>{0x01}));
    EXPECT_TRUE(ToMacBytes(u"").empty());
    EXPECT_EQ(MacText(mac), u"00-1A-2B-3C-4D-5E");
    EXPECT_EQ(MacText({}), u"");
}

} // namespace
