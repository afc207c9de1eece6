// "Host", "Wake" and "WindowNoPinToTaskBar" through the export, as far as they run without
// sending anything (the Wake datagrams themselves are a rig test), and the window property
// key text of the platform layer.
#include "ExportCall.h"
#include "NetAddress.h"
#include "WindowPropertyStore.h"
#include "ZelCStringConversions.h"

#include <gtest/gtest.h>

namespace {

bool IsAddressText(const std::u16string& text)
{
    InetSocketAddress address;
    return StringToInetAddress(WtoA(text), address);
}

TEST(UtilityCommandsTest, HostAloneAnswersThisMachinesAddressFromTheFirstCall)
{
    // The very first lookup of the process must not answer from an empty cache.
    const auto first = CallExport(u"Host");
    ASSERT_EQ(first.code, 0u);
    ASSERT_TRUE(first.text);
    EXPECT_TRUE(IsAddressText(*first.text)) << WtoA(*first.text);

    const auto other = CallExport(u"Host.127.0.0.1");
    ASSERT_EQ(other.code, 0u);
    EXPECT_EQ(other.text, u"127.0.0.1");

    const auto again = CallExport(u"host");
    ASSERT_EQ(again.code, 0u);
    EXPECT_EQ(again.text, first.text);
}

TEST(UtilityCommandsTest, HostAnswersTheAddressWithoutPortOrBrackets)
{
    struct Case
    {
        const char16_t* key;
        const char16_t* text;
    } cases[] = {
        {u"Host.127.0.0.1", u"127.0.0.1"},
        {u"Host.::1", u"::1"},
        {u"Host.10.1.2.3", u"10.1.2.3"},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(c.key);
        EXPECT_EQ(r.code, 0u) << WtoA(c.key);
        EXPECT_EQ(r.text, c.text) << WtoA(c.key);
    }
}

TEST(UtilityCommandsTest, HostPassesTheResolversErrorThrough)
{
    const auto r = CallExport(u"Host.no-such-host.invalid");
    // Not found, or no resolver to ask in a network of its own: the resolver's code either way.
    EXPECT_GE(r.code, RESOLVE_HOST_NOT_FOUND);
    EXPECT_LE(r.code, RESOLVE_NO_DATA);
    EXPECT_FALSE(r.text);
    // A failed lookup leaves the last answer in place.
    EXPECT_EQ(CallExport(u"Host.127.0.0.1").text, u"127.0.0.1");
}

TEST(UtilityCommandsTest, WakeWithoutMacBytesSendsNothing)
{
    for (const std::u16string key : {u"Wake", u"Wake.", u"Wake.zz-yy", u"WAKE..."})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0x20000007u) << WtoA(key);
        EXPECT_FALSE(r.text);
    }
}

TEST(UtilityCommandsTest, WakeWhileSuspendedFailsUntilRestart)
{
    ASSERT_EQ(CallExport(u"Test").code, 0u);
    ASSERT_EQ(CallExport(u"Suspend").code, 0u);
    const auto r = CallExport(u"Wake.02-99-00-00-44-55");
    EXPECT_EQ(r.code, 0x80004005u);
    EXPECT_FALSE(r.text);
    // Still stopped: a second try fails the same way.
    EXPECT_EQ(CallExport(u"Wake.02-99-00-00-44-55").code, 0x80004005u);
    EXPECT_EQ(CallExport(u"Restart").code, 0u);
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

TEST(UtilityCommandsTest, WindowNoPinToTaskBarCodes)
{
    struct Case
    {
        const char16_t* key;
        uint32_t code;
    } cases[] = {
        {u"WindowNoPinToTaskBar", 0x20000004u},
        {u"WindowNoPinToTaskBar.xyz", 0x80070057u},
        {u"WindowNoPinToTaskBar.12345678901234567", 0x80070057u},
        {u"WindowNoPinToTaskBar.1F4G", 0x80070057u},
        // A valid handle reaches the property store, which this platform does not have.
        {u"WindowNoPinToTaskBar.0x0001F4A2", 0x80004001u},
        {u"WindowNoPinToTaskBar.1234567890abcdef", 0x80004001u},
        {u"windownopintotaskbar. 0 ", 0x80004001u},
        {u"WindowNoPinToTaskBar.1F4A2.extra", 0x80004001u},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(c.key);
        EXPECT_EQ(r.code, c.code) << WtoA(c.key);
        EXPECT_FALSE(r.text) << WtoA(c.key);
        EXPECT_EQ(r.value, 0u);
    }
}

TEST(WindowPropertyStoreTest, PropertyKeyText)
{
    PROPERTYKEY key{};
    ASSERT_EQ(PSPropertyKeyFromString(u"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 9", key), S_OK);
    EXPECT_EQ(FormatGuid(key.fmtid), "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}");
    EXPECT_EQ(key.pid, 9u);
    ASSERT_EQ(PSPropertyKeyFromString(u"{9f4c2855-9f79-4b39-a8d0-e1d42de1d5f3}  4294967295", key), S_OK);
    EXPECT_EQ(key.pid, 4294967295u);

    for (const std::u16string bad :
         {u"", u"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", u"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}9",
          u"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} ", u"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 9x",
          u"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 4294967296", u"{9F4C2855-9F79-4B39-A8D0} 9"})
    {
        PROPERTYKEY untouched{{1, 2, 3, {4}}, 5};
        EXPECT_EQ(PSPropertyKeyFromString(bad, untouched), E_INVALIDARG) << WtoA(bad);
        EXPECT_EQ(untouched.pid, 5u);
    }
    std::unique_ptr<IPropertyStore> store;
    EXPECT_EQ(SHGetPropertyStoreForWindow(0x1F4A2, store), E_NOTIMPL);
    EXPECT_FALSE(store);
}

} // namespace
