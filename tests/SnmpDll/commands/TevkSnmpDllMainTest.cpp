/*
 * Tests TevkSnmpDllMain through CallExport, which reports a code, an optional text and a value for
 * each key. The tests cover null arguments, unknown keys and the top help listing. They also cover
 * the "k" key echo, the build stamp, error texts, the community and MAC settings, Encrypt and
 * Decrypt keyed by TEV_PROTECT_KEY, and very large or malformed keys. Settings persist for the
 * whole process, so later reads see earlier writes.
 */
#include "ExportCall.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Widens byte by byte, which is right only for the ASCII keys used here.
std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(ExportTest, NullArguments)
{
    // Non-null and non-zero presets show that the export clears both outputs before it rejects a
    // null key.
    char16_t* text = reinterpret_cast<char16_t*>(0x1);
    uint32_t value = 99;
    EXPECT_EQ(TevkSnmpDllMain(nullptr, &text, &value), 160u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(TevkSnmpDllMain(u"k", nullptr, &value), 160u);
    EXPECT_EQ(TevkSnmpDllMain(u"k", &text, nullptr), 160u);
}

// "Printerss" fails like any unknown word, so command names match whole, not by prefix.
TEST(ExportTest, KeysThatNameNoCommand)
{
    for (const std::u16string key : {u"", u"...", u"Nothing", u"Nothing.at.all", u"Printerss.Count"})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0x20000002u);
        EXPECT_FALSE(r.text.has_value());
        EXPECT_EQ(r.value, 0u);
    }
}

TEST(ExportTest, HelpListing)
{
    const auto r = CallExport(u"?");
    ASSERT_EQ(r.code, 0u);
    ASSERT_TRUE(r.text);
    const std::u16string lines[] = {
        u"DllBuild", u"Printers...", u"Agents...", u"Printer...", u"Agent...", u"SnmpCommunity",
        u"SnmpCommunity.[New Snmp community]", u"MacAddress", u"MacAddress.[New MacAddress]", u"Wake.[MacAddress]",
        u"Tev...", u"TevHeader...", u"Host    (returns this machines IpAddress)",
        u"Host.[HostName]    (returns HostNames's IpAddress)", u"Error.[Error number]", u"Timeout",
        u"Timeout.[milliseconds]", u"Suspend", u"Shutdown", u"Restart", u"Encrypt", u"Decrypt",
        u"WindowNoPinToTaskBar"};
    // A header with two trailing spaces, one line per command after a newline and three tabs, and
    // a final newline.
    std::u16string expected = u"\n\tCommands:  ";
    for (const auto& line : lines)
        expected += u"\n\t\t\t" + line;
    expected += u"\n";
    EXPECT_EQ(*r.text, expected);
    EXPECT_EQ(r.value, 0u);
    // The same listing whatever follows the question mark, and with a header for deeper keys.
    EXPECT_EQ(CallExport(u"?.?").text, r.text);
}

TEST(ExportTest, KeyEcho)
{
    // Parts k, a, "", b give value 4: the empty part between the two dots counts. The first part
    // follows a newline and a tab, and each later part follows a tab.
    const auto r = CallExport(u"k.a..b");
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(*r.text, u"KeysTest:\n\tk\ta\t\tb");
    EXPECT_EQ(r.value, 4u);
    const auto upper = CallExport(u"K");
    EXPECT_EQ(*upper.text, u"KeysTest:\n\tK");
    EXPECT_EQ(upper.value, 1u);
}

TEST(ExportTest, BuildStampInAnyCase)
{
    for (const std::u16string key : {u"DllBuild", u"DLLBUILD", u"dllbuild"})
    {
        const auto r = CallExport(key);
        ASSERT_EQ(r.code, 0u);
        ASSERT_TRUE(r.text);
        // Only the length and the separators' places are checked, never the digits.
        ASSERT_EQ(r.text->size(), 17u);
        const std::string stamp(r.text->begin(), r.text->end());
        for (size_t i : {2u, 5u})
            EXPECT_EQ(stamp[i], '.');
        EXPECT_EQ(stamp[8], ' ');
        for (size_t i : {11u, 14u})
            EXPECT_EQ(stamp[i], ':');
    }
}

TEST(ExportTest, ErrorTexts)
{
    struct Case
    {
        const char* key;
        const char* text;
        uint32_t value;
    } cases[] = {
        {"Error.536870917", "SnmpDll Error 5: Can't convert index key to integer", 5},
        {"Error.536871167", "SnmpDll Error 255: 0x200000ff", 255},
        {"Error.1413", "SnmpDll Error 1413: Invalid Index", 1413},
        {"Error.5", "Error 0x5: Access is denied.", 5},
        {"Error.-2147467259", "Error 0x80004005: Unspecified error", 0x80004005u},
        {"Error.-2147024809", "Error 0x80070057: The parameter is incorrect.", 0x80070057u},
        {"Error.536870929", "SnmpDll Error 17: Process stopped by user", 17},
        {"Error.536870913", "SnmpDll Error 1: Unspecified Error", 1},
        {"Error.12345", "Error 0x3039", 12345},
        {"Error. 258 ", "Error 0x102: The wait operation timed out.", 258},
        {"Error.", "Error 0x0: The operation completed successfully.", 0},
        // Beyond 32 bits: clamped to 0x7fffffff, which has bit 29 set and is no library code.
        {"Error.99999999999", "SnmpDll Error 1610612735: 0x7fffffff", 0x5fffffffu},
        {"Error.-1610612735", "SnmpDll Error -2147483647: 0xa0000001", 0x80000001u},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(U(c.key));
        ASSERT_EQ(r.code, 0u) << c.key;
        ASSERT_TRUE(r.text) << c.key;
        EXPECT_EQ(*r.text, U(c.text)) << c.key;
        EXPECT_EQ(r.value, c.value) << c.key;
    }
    // Every message the system emits or passes through has words.
    for (uint32_t code : {5u, 87u, 122u, 160u, 234u, 258u, 995u, 1413u, 1114u, 1223u, 1285u})
    {
        const auto r = CallExport(U("Error." + std::to_string(code)));
        ASSERT_TRUE(r.text);
        EXPECT_NE(r.text->find(u": "), std::u16string::npos) << code;
    }
    // A missing number gets the missing-part code, and words or hex get the not-a-number code.
    EXPECT_EQ(CallExport(u"Error").code, 0x20000004u);
    const auto bad = CallExport(u"Error.twelve");
    EXPECT_EQ(bad.code, 0x20000005u);
    EXPECT_FALSE(bad.text);
    EXPECT_EQ(CallExport(u"Error.0x10").code, 0x20000005u);
}

TEST(ExportTest, CommunitySetting)
{
    // "public" is what this process reads before any set. The value keeps its dots, and later
    // reads in any case return it.
    EXPECT_EQ(*CallExport(u"SnmpCommunity").text, u"public");
    EXPECT_EQ(*CallExport(u"SnmpCommunity.my.community").text, u"my.community");
    EXPECT_EQ(*CallExport(u"snmpcommunity").text, u"my.community");
    // An empty community is allowed; the export then answers without text.
    const auto empty = CallExport(u"SnmpCommunity.");
    EXPECT_EQ(empty.code, 0u);
    EXPECT_FALSE(empty.text);
}

TEST(ExportTest, MacAddressSetting)
{
    // Dashes or dots are accepted and the address is stored uppercase with dashes. An unparsable
    // "zz" still succeeds but clears the address.
    EXPECT_FALSE(CallExport(u"MacAddress").text);
    EXPECT_EQ(*CallExport(u"MacAddress.00-1a-2b-3c-4d-5e").text, u"00-1A-2B-3C-4D-5E");
    EXPECT_EQ(*CallExport(u"MacAddress").text, u"00-1A-2B-3C-4D-5E");
    EXPECT_EQ(*CallExport(u"MacAddress.00.11.22.33.44.55").text, u"00-11-22-33-44-55");
    EXPECT_EQ(CallExport(u"MacAddress.zz").code, 0u);
    EXPECT_FALSE(CallExport(u"MacAddress").text);
}

TEST(ExportTest, ProtectAndUnprotect)
{
    // The key is 32 hex digits taken from the environment. The round trip keeps the dots, the
    // space and a non-ASCII character.
    setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1);
    const auto made = CallExport(u"Encrypt.pass.word \u00E9");
    ASSERT_EQ(made.code, 0u);
    ASSERT_TRUE(made.text);
    EXPECT_EQ(made.text->size(), 48u);
    const auto back = CallExport(u"Decrypt." + *made.text);
    ASSERT_EQ(back.code, 0u);
    EXPECT_EQ(*back.text, u"pass.word \u00E9");

    const auto tested = CallExport(u"EncryptTest.0123456789abcdef");
    ASSERT_EQ(tested.code, 0u);
    EXPECT_EQ(tested.text->size(), 72u);
    EXPECT_EQ(*CallExport(u"Decrypt." + *tested.text).text, u"0123456789abcdef");

    // Protecting nothing gives nothing.
    const auto empty = CallExport(u"Encrypt");
    EXPECT_EQ(empty.code, 0u);
    EXPECT_FALSE(empty.text);

    // One text outside the encoded alphabet, and one well-formed text this key never produced.
    // Both get 0x20000001 and no text.
    for (const std::u16string bad : {u"Decrypt.***", u"Decrypt.QUJD" u"QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD"})
    {
        const auto r = CallExport(bad);
        EXPECT_EQ(r.code, 0x20000001u);
        EXPECT_FALSE(r.text);
    }
    // Tampered in its last block: refused, and the next call still works.
    std::u16string tampered = *made.text;
    tampered[40] = tampered[40] == u'A' ? u'B' : u'A';
    EXPECT_EQ(CallExport(u"Decrypt." + tampered).code, 0x20000001u);
    EXPECT_EQ(*CallExport(u"Decrypt." + *made.text).text, u"pass.word \u00E9");
    unsetenv("TEV_PROTECT_KEY");
}

TEST(ExportTest, MalformedKeySettingFailsTheCommand)
{
    // The key material is read once per process, so the setting is judged in a process whose
    // library has not read it yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-runs the test binary for the child, so the child's library reads the
    // key setting fresh. _Exit ends the child without running destructors, and the stderr line is
    // matched against the pattern.
    EXPECT_EXIT(
        {
            setenv("TEV_PROTECT_KEY", "short", 1);
            const auto r = CallExport(u"Encrypt.secret");
            const bool refused = r.code == 0x20000001u && !r.text;
            setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1);
            const bool retried = CallExport(u"Encrypt.secret").code == 0u; // the protector tries again
            std::fprintf(stderr, "refused=%d retried=%d\n", refused, retried);
            std::_Exit(refused && retried ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "refused=1 retried=1");
}

TEST(ExportTest, HostileKeys)
{
    // A million characters, unpaired surrogates, dots only: each gets its code, no crash.
    const std::u16string huge(1000000, u'x');
    EXPECT_EQ(CallExport(huge).code, 0x20000002u);
    const auto echo = CallExport(u"k." + huge);
    ASSERT_EQ(echo.code, 0u);
    // "KeysTest:\n" is 10 characters, "\tk" is 2 and the tab before the second part is 1, so the
    // echo is 13 characters longer than the key's second part.
    EXPECT_EQ(echo.text->size(), 10 + 2 + 1 + huge.size());
    std::u16string surrogates = u"k.";
    surrogates.push_back(0xD800);
    surrogates += u".";
    surrogates.push_back(0xDFFF);
    const auto lone = CallExport(surrogates);
    ASSERT_EQ(lone.code, 0u);
    // Lone surrogates pass through unchanged and count as parts: k, 0xD800 and 0xDFFF make three.
    EXPECT_EQ(lone.value, 3u);
    EXPECT_EQ(lone.text->back(), char16_t(0xDFFF));
    EXPECT_EQ(CallExport(u"SnmpCommunity." + huge).code, 0u);
    EXPECT_EQ(CallExport(u"SnmpCommunity").text->size(), huge.size());
    // A 401-digit number is accepted and clamps like any value beyond 32 bits.
    EXPECT_EQ(CallExport(u"Error.1" + std::u16string(400, u'0')).code, 0u);
}

} // namespace
