// "Wake" through the export on the test network: a listener in another namespace receives
// the datagram from every adapter, and nothing while the manager is suspended.
#include "ExportCall.h"
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "commands/CommandKey.h"
#include "transport/ZelIpAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

using namespace ZelNetwork;
using namespace TevRig;
using SnmpKey::MacText;

namespace {

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes)
    {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The sender's address of a capture entry, without port or scope.
std::string SenderAddress(const std::string& source)
{
    std::string address = source.substr(0, source.rfind(':'));
    address.erase(std::remove(address.begin(), address.end(), '['), address.end());
    address.erase(std::remove(address.begin(), address.end(), ']'), address.end());
    return address.substr(0, address.find('%'));
}

// This side's addresses on the test network, each counted once.
std::map<std::string, int> TestNetworkSenders()
{
    CLocalAdapterList adapters;
    EXPECT_TRUE(adapters.RefreshAdapters());
    std::map<std::string, int> senders;
    for (const CLocalAdapter* adapter : adapters.AdapterPointers())
        if (adapter->m_Description.rfind(u"tevbr0: ", 0) == 0)
            ++senders[std::string(WtoA(adapter->m_UnicastAddress.ToAddressText()))];
    return senders;
}

// The captured datagrams that carry this MAC, counted by sender; each must be the whole
// datagram to port 7.
std::map<std::string, int> WakeSenders(const std::vector<LogEntry>& log, const std::vector<uint8_t>& mac)
{
    std::vector<uint8_t> expected = {0x66, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), mac.begin(), mac.end());
    EXPECT_EQ(expected.size(), 106u);
    std::map<std::string, int> senders;
    for (const LogEntry& entry : log)
        if (entry.count("hex") && entry.at("hex").find(HexOf(mac)) != std::string::npos)
        {
            EXPECT_EQ(entry.at("hex"), HexOf(expected));
            EXPECT_EQ(entry.at("dst_port"), "7");
            ++senders[SenderAddress(entry.at("src"))];
        }
    return senders;
}

TEST(UtilityCommandsRig, WakeSendsTheDatagramOnEveryAdapterAndNothingWhileSuspended)
{
    TEV_REQUIRE_RIG();
    CHost listener("uw");
    ASSERT_TRUE(listener.Ok()) << listener.Error();
    CResponder capture(listener, {"--capture", "--listen", "0.0.0.0:7", "--listen", "[::]:7"});
    ASSERT_TRUE(capture.Ok()) << capture.Error();

    const std::map<std::string, int> expectedSenders = TestNetworkSenders();
    ASSERT_EQ(expectedSenders.size(), 3u); // IPv4, IPv6 and link-local IPv6

    // MACs of this test alone, so that other tests' packets on the network do not count.
    const auto host = static_cast<uint8_t>(listener.Number());
    const std::vector<uint8_t> suspendedMac = {0x02, 0x98, 0x01, host, 0x44, 0x55};
    const std::vector<uint8_t> mac = {0x02, 0x98, 0x02, host, 0x44, 0x55};
    const std::u16string suspendedKey = u"Wake." + MacText(suspendedMac);
    const std::u16string key = u"Wake." + MacText(mac);

    ASSERT_EQ(CallExport(u"Test").code, 0u);
    ASSERT_EQ(CallExport(u"Suspend").code, 0u);
    EXPECT_EQ(CallExport(suspendedKey).code, 0x80004005u);
    ASSERT_EQ(CallExport(u"Restart").code, 0u);
    const auto r = CallExport(key);
    EXPECT_EQ(r.code, 0u);
    EXPECT_FALSE(r.text);

    capture.WaitForLog(expectedSenders.size());
    // Give a stray datagram of the suspended call the time to show up, should there be one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto log = capture.Log();
    EXPECT_EQ(WakeSenders(log, mac), expectedSenders);
    EXPECT_TRUE(WakeSenders(log, suspendedMac).empty());
    EXPECT_EQ(CallExport(u"Shutdown").code, 0u);
}

} // namespace
