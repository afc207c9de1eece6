// The address forms that printer selection accepts.
#include "ZelCStringConversions.h"
#include "transport/NetworkString.h"

#include <gtest/gtest.h>

using namespace ZelNetwork;

namespace {

// Each accepted form must parse, and ToText must show the result: a prefix length is dropped, and
// brackets stay only when a port follows.
TEST(NetworkStringTest, AddressForms)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* address; // ToText(), with port and scope
    } cases[] = {
        {u"10.0.0.5", u"10.0.0.5"},
        {u"10.0.0.5:80", u"10.0.0.5:80"},
        {u"10.0.0.0/24", u"10.0.0.0"},
        {u"fd00:77::11", u"fd00:77::11"},
        {u"[fd00:77::11]", u"fd00:77::11"},
        {u"[fd00:77::11]:161", u"[fd00:77::11]:161"},
        {u"fe80::1%12", u"fe80::1%12"},
        {u"[fe80::1%12]", u"fe80::1%12"},
        {u"[fe80::1%12]:8161", u"[fe80::1%12]:8161"},
        {u"fd00::/64", u"fd00::"},
    };
    for (const auto& c : cases)
    {
        CZelIpAddress address;
        ASSERT_TRUE(ParseNetworkString(c.text, address)) << WtoA(c.text);
        EXPECT_EQ(WtoA(address.ToText()), WtoA(c.address)) << WtoA(c.text);
    }
}

TEST(NetworkStringTest, NotAddresses)
{
    // Rejected forms include host names, an empty or out-of-range port (65536), a bracketed IPv4
    // address, prefix lengths beyond 32 or 128, and a non-ASCII character.
    for (const std::u16string text :
         {u"", u"printer.example", u"localhost", u"10.0.0.5:", u"10.0.0.5:65536", u"10.0.0.5:8x", u"10.0.0.256",
          u"[10.0.0.5]:80", u"[fd00::1", u"[fd00::1]80", u"[fd00::1]:", u"10.0.0.0/33", u"10.0.0.0/", u"fd00::/129",
          u"10.0.0.5\u00e9"})
    {
        CZelIpAddress address = CZelIpAddress::FromIpv4(reinterpret_cast<const uint8_t*>("\x01\x02\x03\x04"), 9);
        EXPECT_FALSE(ParseNetworkString(text, address)) << WtoA(text);
        EXPECT_EQ(WtoA(address.ToText()), "1.2.3.4:9") << WtoA(text);
    }
}

} // namespace
