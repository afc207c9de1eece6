// Printer selection and the OID commands through the export against the standard rig's
// simulated printer (snmpsim), compared with net-snmp's tools; selection by a host name
// that only this test's hosts file knows; and one selection where nothing answers.
#include "ExportCall.h"
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "commands/SnmpDllState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace TevRig;

namespace {

std::u16string U(const std::string& text) { return AtoW(text); }

std::string Text(const ExportResult& r) { return r.text ? WtoA(*r.text) : std::string(); }

std::string ReadOut(const char16_t* key)
{
    const auto r = CallExport(key);
    EXPECT_EQ(r.code, 0u) << WtoA(key);
    return Text(r);
}

// The OIDs of a net-snmp walk of the printer, numeric.
std::vector<std::string> NetSnmpOids(const std::string& printer, const std::string& root)
{
    const auto walk = TevRig::Run({"snmpwalk", "-v2c", "-c", "public", "-On", "-Oq", printer, root});
    std::vector<std::string> oids;
    size_t start = 0;
    while (start < walk.output.size())
    {
        const size_t end = walk.output.find('\n', start);
        const std::string line = walk.output.substr(start, end - start);
        if (!line.empty() && line[0] == '.')
            oids.push_back(line.substr(1, line.find(' ') - 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return oids;
}

// One value as net-snmp's snmpget shows it, without quotes.
std::string NetSnmpGet(const std::string& printer, const std::string& oid)
{
    const auto get = TevRig::Run({"snmpget", "-v2c", "-c", "public", "-Oqv", printer, oid});
    std::string value = get.output.substr(0, get.output.find('\n'));
    if (value.size() >= 2 && value.front() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// The rig's MAC text (02:77:00:00:00:0b) as the library shows MACs.
std::string MacOf(std::string mac)
{
    for (char& c : mac)
        c = c == ':' ? '-' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return mac;
}

TEST(PrinterCommandsRig, SelectionByAddressFillsThePrinter)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::string ipv4 = rig["TEV_RIG_P1_IPV4"];
    const std::string ipv6 = rig["TEV_RIG_P1_IPV6"];
    const std::string descr = NetSnmpGet(ipv4, "1.3.6.1.2.1.1.1.0");
    const std::string name = NetSnmpGet(ipv4, "1.3.6.1.2.1.1.5.0");
    const std::string location = NetSnmpGet(ipv4, "1.3.6.1.2.1.1.6.0");
    const std::string mac = MacOf(rig["TEV_RIG_P1_MAC"]);
    ASSERT_FALSE(descr.empty());
    ASSERT_FALSE(name.empty());

    struct Case
    {
        std::string target;
        std::string address;
        std::string adapter;
    } cases[] = {
        {ipv4, ipv4, rig["TEV_RIG_TESTED_IPV4"]},
        {ipv4 + ":80", ipv4, rig["TEV_RIG_TESTED_IPV4"]}, // every connection uses port 161
        {"[" + ipv6 + "]:8161", ipv6, rig["TEV_RIG_TESTED_IPV6"]},
        {ipv6, ipv6, rig["TEV_RIG_TESTED_IPV6"]},
    };
    for (const auto& c : cases)
    {
        const auto set = CallExport(u"Printer.Set." + U(c.target));
        ASSERT_EQ(set.code, 0u) << c.target;
        EXPECT_EQ(CallExport(u"Printer.Info").text, set.text);
        const std::string info = Text(set);
        EXPECT_EQ(info.find("\n      SysName: " + name + "\n      IpAddress: " + c.address + "\n      SysDesc: " + descr +
                            "\n      SysLocation: " + location),
                  0u)
            << info;
        EXPECT_NE(info.find("\n      SNMP Community: public, SNMP Version: V2c"), std::string::npos) << info;
        EXPECT_NE(info.find("\n      PreferredAdapterAddress: " + c.adapter), std::string::npos) << info;
        EXPECT_NE(info.find("\n      PhysicalAddress: " + mac), std::string::npos) << info;

        EXPECT_EQ(ReadOut(u"Printer.IpAddress"), c.address);
        EXPECT_EQ(ReadOut(u"Agent.Name"), name);
        EXPECT_EQ(ReadOut(u"Printer.Description"), descr);
        EXPECT_EQ(ReadOut(u"Printer.Location"), location);
        EXPECT_EQ(ReadOut(u"Printer.MacAddress"), mac);
        EXPECT_EQ(ReadOut(u"Printer.SnmpCommunity"), "public");
    }

    ASSERT_EQ(CallExport(u"Printer.Set.Null").code, 0u);
    EXPECT_FALSE(CallExport(u"Printer.IpAddress").text);
    EXPECT_EQ(CallExport(u"Printer.Oid.1.3.6.1.2.1.1.5.0").code, 0x20000008u);
}

TEST(PrinterCommandsRig, OidAndOidWalkTexts)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::string printer = rig["TEV_RIG_P1_IPV4"];
    ASSERT_EQ(CallExport(u"Printer.Set." + U(printer)).code, 0u);

    const std::string descr = NetSnmpGet(printer, "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(ReadOut(u"Printer.Oid.1.3.6.1.2.1.1.1.0"), "1.3.6.1.2.1.1.1.0  [OctetString]  " + descr);
    const auto name = CallExport(u"Printer.Oid.1.3.6.1.2.1.1.5.0");
    ASSERT_EQ(name.code, 0u);
    EXPECT_EQ(Text(name), "1.3.6.1.2.1.1.5.0  [OctetString]  " + NetSnmpGet(printer, "1.3.6.1.2.1.1.5.0"));

    // Several objects: numbered lines, the same objects as net-snmp's walk.
    const std::string walk = ReadOut(u"Printer.OidWalk.1.3.6.1.2.1.1");
    const std::string head = "\nOID Walk starting at 1.3.6.1.2.1.1 :";
    ASSERT_EQ(walk.substr(0, head.size()), head);
    const std::vector<std::string> expected = NetSnmpOids(printer, "1.3.6.1.2.1.1");
    ASSERT_GE(expected.size(), 7u);
    size_t at = head.size();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const std::string line = "\n   " + std::to_string(i + 1) + ":   " + expected[i] + "  [";
        ASSERT_EQ(walk.compare(at, line.size(), line), 0) << walk.substr(at, 80);
        at = walk.find("\n", at + 1);
        ASSERT_NE(at, std::string::npos);
    }
    const std::string tail = walk.substr(walk.rfind("\nEnd of OID Walk"));
    const std::string end = "\nEnd of OID Walk starting at 1.3.6.1.2.1.1     Elapsed time: ";
    const std::string unit = " milliseconds";
    ASSERT_EQ(tail.substr(0, end.size()), end) << tail;
    ASSERT_GT(tail.size(), end.size() + unit.size());
    ASSERT_EQ(tail.substr(tail.size() - unit.size()), unit) << tail;
    // Two decimals after a point, whatever the locale.
    const std::string number = tail.substr(end.size(), tail.size() - end.size() - unit.size());
    ASSERT_GE(number.size(), 4u) << number;
    EXPECT_EQ(number[number.size() - 3], '.') << number;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;

    // One object: a line of nine blanks, no number.
    const std::string one = ReadOut(u"Printer.OidWalk.1.3.6.1.2.1.1.1");
    EXPECT_EQ(one.substr(0, one.find("\nEnd of")),
              "\nOID Walk starting at 1.3.6.1.2.1.1.1 :\n         1.3.6.1.2.1.1.1.0  [OctetString]  " + descr);

    const auto async = CallExport(u"Printer.OidWalkAsync.1.3.6.1.2.1.1");
    EXPECT_EQ(async.code, 0u);
    EXPECT_EQ(Text(async), "Async Walk started OK. See ZelLog for results.");
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

// The response workers carry an asynchronous walk on while commands on the command thread set
// the manager's community: reads of the selected printer, then searches with another
// community. The walk keeps the community it started with, and nothing it reads is rewritten
// under it (this program also runs under ThreadSanitizer).
TEST(PrinterCommandsRig, AsyncWalkGoesOnWhileSearchesChangeTheCommunity)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // The searches must find no other test's printer, whose connects would only cost time.
    CBroadcastLock broadcastLock;
    ASSERT_TRUE(broadcastLock.Ok()) << "the broadcast lock stayed taken";
    ASSERT_EQ(CallExport(u"Shutdown").code, 0u);
    ASSERT_EQ(CallExport(u"Printer.Set." + U(rig["TEV_RIG_P1_IPV4"])).code, 0u);
    // Some 160 exchanges with the simulated printer, which answers "public" only.
    const std::string root = rig["TEV_RIG_TABLE_ROOT"];
    const size_t objects = std::stoul(rig["TEV_RIG_TABLE_OBJECTS"]);
    ASSERT_EQ(CallExport(u"Printer.OidWalkAsync." + U(root)).code, 0u);
    // Each read opens a connection with the printer's community, many times a walk's answer.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(CallExport(u"Printer.Oid.1.3.6.1.2.1.1.5.0").code, 0u);
    for (const char16_t* community : {u"SnmpCommunity.private", u"SnmpCommunity.public", u"SnmpCommunity.private"})
    {
        ASSERT_EQ(CallExport(community).code, 0u);
        EXPECT_EQ(CallExport(u"Printers.Search").code, 0u);
    }
    ASSERT_EQ(CallExport(u"SnmpCommunity.public").code, 0u);

    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    ASSERT_EQ(DllState().EnsureManager(manager), 0u);
    auto collected = [&manager] {
        std::lock_guard lock(manager->AsyncResults());
        return manager->AsyncResults().GetCount();
    };
    for (int i = 0; i < 600 && collected() < objects; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(collected(), objects);
    manager.reset();
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

// A printer that answers a walk without end, with names of 64 arcs: the walk stops once its
// objects would hold 64 MiB, long before a million of them, with a code that says why.
TEST(PrinterCommandsRig, AWalkWithoutEndFailsWhenItsObjectsOutgrowTheirMemory)
{
    TEV_REQUIRE_RIG();
    CHost host("ew");
    ASSERT_TRUE(host.Ok()) << host.Error();
    const char* root = "1.3.6.1.4.1.64999.7";
    CResponder endless(host, {"--endless", root, "--endless-arcs", "64"});
    ASSERT_TRUE(endless.Ok()) << endless.Error();
    ASSERT_EQ(CallExport(u"Shutdown").code, 0u);
    ASSERT_EQ(CallExport(u"Printer.Set." + U(host.Ipv4())).code, 0u);

    EXPECT_EQ(CallExport(u"Printer.OidWalk." + U(root)).code, 8u);
    EXPECT_EQ(Text(CallExport(u"Error.8")),
              "Error 0x8: Not enough memory resources are available to process this command.");
    size_t answered = 0;
    for (const LogEntry& entry : endless.Log())
        answered += entry.count("event") && entry.at("event") == "request" && entry.at("type") == "165";
    EXPECT_LT(answered, 1000u) << "the walk went on";
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

TEST(PrinterCommandsRig, SelectionByAHostNameOfThisTestsHostsFile)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // The hosts file of this test run's mount namespace gains one name; every other line stays.
    char path[] = "/tmp/tev-hosts-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ifstream original("/etc/hosts");
        std::ofstream copy(path);
        copy << original.rdbuf() << "\n" << rig["TEV_RIG_P1_IPV4"] << " tev-rig-plotter.test\n";
    }
    ASSERT_EQ(TevRig::Run({"mount", "--bind", path, "/etc/hosts"}).status, 0);
    const auto set = CallExport(u"Printer.Set.tev-rig-plotter.test");
    const auto address = CallExport(u"Printer.IpAddress");
    TevRig::Run({"umount", "/etc/hosts"});
    std::remove(path);
    ASSERT_EQ(set.code, 0u);
    EXPECT_EQ(Text(address), rig["TEV_RIG_P1_IPV4"]);
}

// The only slow test: about 2 × 0.5 s and then 9 wake-up passes of about 4.2 s.
TEST(PrinterCommandsRig, SelectionWhereNothingAnswersWakesAndGivesUp)
{
    TEV_REQUIRE_RIG();
    CHost silent("ns");
    ASSERT_TRUE(silent.Ok()) << silent.Error();
    CResponder capture(silent, {"--capture", "--listen", silent.Ipv4() + ":161", "--listen", "0.0.0.0:7"});
    ASSERT_TRUE(capture.Ok()) << capture.Error();
    ASSERT_EQ(CallExport(u"MacAddress.02-97-00-00-00-01").code, 0u);
    ASSERT_EQ(CallExport(u"Timeout.500").code, 0u);

    const auto r = CallExport(u"Printer.Set." + U(silent.Ipv4()));
    EXPECT_EQ(r.code, 0x20000008u);
    EXPECT_FALSE(r.text);
    EXPECT_FALSE(CallExport(u"Printer.IpAddress").text);
    ASSERT_EQ(CallExport(u"MacAddress.").code, 0u);

    // The test network is the one IPv4 adapter: 2 attempts, a Wake-on-LAN, then 9 passes of 5.
    int requests = 0;
    int wakes = 0;
    for (const LogEntry& entry : capture.Log())
    {
        if (!entry.count("dst_port"))
            continue;
        if (entry.at("dst_port") == "161")
            ++requests;
        else if (entry.at("hex").find("0297000000010297") != std::string::npos)
            ++wakes;
    }
    EXPECT_EQ(requests, 2 + 9 * 5);
    EXPECT_EQ(wakes, 1);
}

} // namespace
