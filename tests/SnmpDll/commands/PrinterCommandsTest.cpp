// The "Printer"/"Agent" subtree through the export, as far as it runs without a printer:
// the listing, the read-outs of no printer, and every code that comes before the network.
#include "ExportCall.h"
#include "ZelCStringConversions.h"

#include <gtest/gtest.h>

namespace {

// Both command words open the same subtree, so each must list the same fourteen entries under its
// own prefix, with code 0.
TEST(PrinterCommandsTest, HelpListingIsTheSameForBothWords)
{
    for (const std::u16string word : {u"Printer", u"Agent"})
    {
        const std::u16string expected = SubCommandListing(
            word, {u"Set.[IpAddress]", u"Set.[HostName]", u"Set.TevDefaultPrinter", u"Set.Null", u"Info", u"Name",
                   u"Description", u"Location", u"IpAddress", u"MacAddress", u"SnmpCommunity", u"Oid.[OID]",
                   u"OidWalk.[OID]", u"OidWalkAsync.[OID]"});
        const auto r = CallExport(word + u".?");
        ASSERT_EQ(r.code, 0u);
        EXPECT_EQ(r.text, expected);
    }
}

// Each key fails before any printer is contacted. A bare word, or an OID command without its OID,
// gives the code the Tev tests call kMissing. An unknown or over-long key gives their kUnknown.
// Set with an empty or unresolvable target gives 0x20000006. The reserved .invalid domain never
// resolves.
TEST(PrinterCommandsTest, CodesBeforeTheNetwork)
{
    struct Case
    {
        const char16_t* key;
        uint32_t code;
    } cases[] = {
        {u"Printer", 0x20000004u},
        {u"Agent", 0x20000004u},
        {u"Printer.Set", 0x20000006u},
        {u"Printer.Set.", 0x20000006u},
        {u"Printer.Foo", 0x20000002u},
        {u"Printer.Name.More", 0x20000002u},
        {u"Printer.Oid", 0x20000004u},
        {u"Printer.OidWalk", 0x20000004u},
        {u"Printer.OidWalkAsync", 0x20000004u},
        {u"Printer.Set.no-such-host.invalid", 0x20000006u},
    };
    for (const auto& c : cases)
    {
        const auto r = CallExport(c.key);
        EXPECT_EQ(r.code, c.code) << WtoA(c.key);
        // No failing key may leave text behind.
        EXPECT_FALSE(r.text) << WtoA(c.key);
    }
}

TEST(PrinterCommandsTest, WithoutAPrinterReadOutsAreEmptyAndObjectsCannotBeRead)
{
    // Set.Null matches in any letter case, in the path and in the argument alike.
    for (const std::u16string key : {u"Printer.Set.Null", u"Agent.Set.null", u"PRINTER.SET.nUlL"})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0u) << WtoA(key);
        EXPECT_FALSE(r.text);
    }
    // After the Null selection nothing has been read, so each read-out succeeds with no text
    // rather than failing.
    for (const std::u16string key : {u"Printer.Name", u"Printer.Description", u"Printer.Location",
                                      u"Printer.IpAddress", u"Printer.MacAddress", u"Printer.SnmpCommunity"})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0u) << WtoA(key);
        EXPECT_FALSE(r.text) << WtoA(key);
    }
    // Info still writes every label, with each value empty, the community as empty quotes and the
    // version Unknown.
    const auto info = CallExport(u"Agent.Info");
    ASSERT_EQ(info.code, 0u);
    EXPECT_EQ(info.text, u"\n      SysName: \n      IpAddress: \n      SysDesc: "
                         u"\n      SNMP Community: \"\", SNMP Version: Unknown\n      PreferredAdapterAddress: ");
    // With no printer, each query that needs the device gives 0x20000008, the same code the Tev
    // fetch tests get without an address.
    for (const std::u16string key :
         {u"Printer.Oid.1.3.6.1.2.1.1.5.0", u"Printer.OidWalk.1.3.6.1.2.1.1", u"Printer.OidWalkAsync.1.3.6.1.2.1.1"})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0x20000008u) << WtoA(key);
        EXPECT_FALSE(r.text);
    }
}

TEST(PrinterCommandsTest, SelectionWhileSuspendedIsStoppedByTheUser)
{
    // Test must succeed before Suspend. Once suspended, an address and a host name both give
    // 0x20000011, so the stop comes before any name lookup.
    ASSERT_EQ(CallExport(u"Test").code, 0u);
    ASSERT_EQ(CallExport(u"Suspend").code, 0u);
    for (const std::u16string key : {u"Printer.Set.10.0.0.5", u"Printer.Set.localhost"})
    {
        const auto r = CallExport(key);
        EXPECT_EQ(r.code, 0x20000011u) << WtoA(key);
        EXPECT_FALSE(r.text);
    }
    // "Null" needs no manager and is never stopped.
    EXPECT_EQ(CallExport(u"Printer.Set.Null").code, 0u);
    // These run after the suspended checks so that the suspension does not carry into later tests.
    EXPECT_EQ(CallExport(u"Restart").code, 0u);
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

} // namespace
