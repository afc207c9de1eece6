// "Printers.Search" and the agent list through the export, against several printers on one
// test network that answer broadcasts as real printers do: snmpsim agents (SNMPv2c) on both
// families, net-snmp's snmpd with an SNMPv1-only access group, a printer with IPv6 addresses
// only, and one that answers another community. Each printer listens on the wildcard
// addresses of its own namespace, so it answers the directed broadcast and the all-nodes
// group. Other rig tests may run printers of their own at the same time: an agent is judged
// only when its address belongs to a host of this test.
#include "ExportCall.h"
#include "RigHelper.h"
#include "ZelCStringConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <net/if.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace TevRig;

namespace {

std::u16string U(const std::string& text) { return AtoW(text); }

std::string Text(const ExportResult& r) { return r.text ? WtoA(*r.text) : std::string(); }

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// 02:77:00:00:00:0b as the library shows MACs: 02-77-00-00-00-0B.
std::string MacText(const std::string& mac)
{
    std::string text = Upper(mac);
    std::replace(text.begin(), text.end(), ':', '-');
    return text;
}

struct SimulatedPrinter
{
    std::string prefix;
    HostFamily family;
    PrinterIdentity identity;
    std::string community;
    enum Server
    {
        Snmpsim,         // snmpsimd on every address of the host, SNMPv1 and SNMPv2c
        SnmpdV1OverIpv6, // net-snmp's snmpd answering SNMPv1 only, on the IPv6 wildcard address
                         // (its answers to an IPv4 broadcast never leave it, see rig.sh)
    } server;
    std::unique_ptr<CHost> host;

    std::string Version() const { return server == SnmpdV1OverIpv6 ? "V1" : "V2c"; }
    bool AnswersIpv4() const { return family == HostFamily::Both && server == Snmpsim; }
};

// One agent of the list as the index keys show it.
struct Agent
{
    std::string address, name, description, location, mac, community, info;
};

class DiscoveryRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TEV_REQUIRE_RIG();
        m_Lock = std::make_unique<CBroadcastLock>();
        ASSERT_TRUE(m_Lock->Ok()) << "the broadcast lock stayed taken";
        m_Printers.push_back({"da", HostFamily::Both,
                              {"tev-plotter-a", "TEV Wide Plotter PLOT 44 v2.1", "Hall A", ""},
                              "public", SimulatedPrinter::Snmpsim, nullptr});
        m_Printers.push_back({"db", HostFamily::Both,
                              {"tev-legacy-b", "TEV Legacy Cutter 12", "Cellar", ""},
                              "public", SimulatedPrinter::SnmpdV1OverIpv6, nullptr});
        m_Printers.push_back({"dc", HostFamily::Ipv6Only,
                              {"tev-plotter-c", "tev plotter Plot-24 (IPv6)", "Hall C", ""},
                              "public", SimulatedPrinter::Snmpsim, nullptr});
        m_Printers.push_back({"dd", HostFamily::Both,
                              {"tev-private-d", "TEV Private PLOT 60", "Office D", ""},
                              "private", SimulatedPrinter::Snmpsim, nullptr});
        for (SimulatedPrinter& printer : m_Printers)
        {
            printer.host = std::make_unique<CHost>(printer.prefix, printer.family);
            ASSERT_TRUE(printer.host->Ok()) << printer.host->Error();
            printer.identity.mac = printer.host->Mac();
        }
        // The servers start side by side: each takes a second or two to answer.
        std::vector<CommandResult> started(m_Printers.size());
        std::vector<std::thread> starters;
        for (size_t i = 0; i < m_Printers.size(); ++i)
            starters.emplace_back([this, i, &started] { started[i] = StartServer(m_Printers[i]); });
        for (std::thread& starter : starters)
            starter.join();
        for (size_t i = 0; i < m_Printers.size(); ++i)
            ASSERT_EQ(started[i].status, 0) << m_Printers[i].prefix << ": " << started[i].output;

        m_BridgeIndex = if_nametoindex("tevbr0");
        ASSERT_NE(m_BridgeIndex, 0u);
        m_BridgeHasLinkLocal = TevRig::Run({"ip", "-6", "-o", "addr", "show", "dev", "tevbr0", "scope", "link"})
                                   .output.find("fe80::") != std::string::npos;
    }

    void TearDown() override
    {
        // The settings and the agent list live as long as the library: leave neither behind.
        CallExport(u"SnmpCommunity.public");
        CallExport(u"Shutdown");
    }

    CommandResult StartServer(const SimulatedPrinter& printer) const
    {
        const std::string data = StateDirectory() + "/discovery-" + printer.host->Name();
        TevRig::Run({"rm", "-rf", data});
        TevRig::Run({"mkdir", "-p", data});
        const std::string record = data + "/" + printer.community + ".snmprec";
        if (!WriteSnmprec(record, printer.identity))
            return {1, "cannot write " + record};
        if (printer.server == SimulatedPrinter::SnmpdV1OverIpv6)
            return printer.host->StartSnmpd(record, "v1", "v6");
        return printer.host->StartSnmpsimOnAnyAddress(data);
    }

    // The addresses through which a printer can answer, each with the tested side's adapter
    // address that receives its answers.
    std::vector<std::pair<std::string, std::string>> AddressesOf(const SimulatedPrinter& printer) const
    {
        std::vector<std::pair<std::string, std::string>> addresses;
        if (printer.AnswersIpv4())
            addresses.emplace_back(printer.host->Ipv4(), Ipv4Of(1));
        addresses.emplace_back(printer.host->Ipv6(), Ipv6Of(1));
        if (m_BridgeHasLinkLocal)
        {
            // An agent is kept by its address alone (no scope); the adapter keeps its scope.
            addresses.emplace_back(printer.host->Ipv6LinkLocal(),
                                   "fe80::77:ff:fe00:1%" + std::to_string(m_BridgeIndex));
        }
        return addresses;
    }

    // Which of this test's printers an address belongs to; none for another test's host.
    const SimulatedPrinter* PrinterAt(const std::string& address) const
    {
        const std::string scope = "%" + std::to_string(m_BridgeIndex);
        for (const SimulatedPrinter& printer : m_Printers)
            for (const std::string& own : {printer.host->Ipv4(), printer.host->Ipv6(), printer.host->Ipv6LinkLocal(),
                                           printer.host->Ipv6LinkLocal() + scope})
                if (address == own)
                    return &printer;
        return nullptr;
    }

    static std::vector<Agent> ListedAgents()
    {
        const auto count = CallExport(u"Printers.Count");
        EXPECT_EQ(count.code, 0u);
        std::vector<Agent> agents;
        for (uint32_t i = 0; i < count.value; ++i)
        {
            const std::u16string index = u"Printers." + U(std::to_string(i)) + u".";
            auto item = [&](const char16_t* name) {
                const auto r = CallExport(index + name);
                EXPECT_EQ(r.code, 0u) << WtoA(index + name);
                return Text(r);
            };
            agents.push_back({item(u"IpAddress"), item(u"Name"), item(u"Description"), item(u"Location"),
                              item(u"MacAddress"), item(u"SnmpCommunity"), item(u"Info")});
        }
        return agents;
    }

    // The agents of this test's hosts, by address; fails on an address listed twice.
    std::map<std::string, Agent> OwnAgents(const std::vector<Agent>& agents) const
    {
        std::map<std::string, Agent> own;
        std::set<std::string> seen;
        for (const Agent& agent : agents)
        {
            EXPECT_TRUE(seen.insert(agent.address).second) << "listed twice: " << agent.address;
            if (PrinterAt(agent.address))
                own[agent.address] = agent;
        }
        return own;
    }

    // Checks that the agents of this test's hosts are exactly the given printers' addresses,
    // each with the printer's system group, MAC, community, version and adapter.
    void ExpectExactly(const std::vector<Agent>& agents, const std::vector<const SimulatedPrinter*>& printers,
                       const std::string& community) const
    {
        const auto own = OwnAgents(agents);
        std::set<std::string> expected;
        for (const SimulatedPrinter* printer : printers)
            for (const auto& [address, adapter] : AddressesOf(*printer))
            {
                expected.insert(address);
                SCOPED_TRACE(printer->prefix + " at " + address);
                const auto found = own.find(address);
                if (found == own.end())
                {
                    ADD_FAILURE() << "not found";
                    continue;
                }
                const Agent& agent = found->second;
                EXPECT_EQ(agent.name, printer->identity.name);
                EXPECT_EQ(agent.description, printer->identity.description);
                EXPECT_EQ(agent.location, printer->identity.location);
                EXPECT_EQ(agent.mac, MacText(printer->identity.mac));
                EXPECT_EQ(agent.community, community);
                const std::string head = "\n      SysName: " + printer->identity.name + "\n      IpAddress: " + address +
                                         "\n      SysDesc: " + printer->identity.description +
                                         "\n      SysLocation: " + printer->identity.location + "\n      UpTime: ";
                EXPECT_EQ(agent.info.rfind(head, 0), 0u) << agent.info;
                const std::string tail = "\n      PhysicalAddress: " + MacText(printer->identity.mac) +
                                         "\n      SNMP Community: " + community +
                                         ", SNMP Version: " + printer->Version() +
                                         "\n      PreferredAdapterAddress: " + adapter;
                ASSERT_GE(agent.info.size(), head.size() + tail.size()) << agent.info;
                EXPECT_EQ(agent.info.substr(agent.info.size() - tail.size()), tail);
                // Exactly one up-time line between them, not empty.
                const std::string upTime =
                    agent.info.substr(head.size(), agent.info.size() - tail.size() - head.size());
                EXPECT_FALSE(upTime.empty());
                EXPECT_EQ(upTime.find('\n'), std::string::npos) << upTime;
            }
        for (const auto& [address, agent] : own)
            EXPECT_TRUE(expected.count(address)) << "found, but it should not answer: " << address << " "
                                                 << agent.name;
    }

    const SimulatedPrinter* Printer(const std::string& prefix) const
    {
        for (const SimulatedPrinter& printer : m_Printers)
            if (printer.prefix == prefix)
                return &printer;
        return nullptr;
    }

    std::unique_ptr<CBroadcastLock> m_Lock;
    std::vector<SimulatedPrinter> m_Printers;
    unsigned m_BridgeIndex = 0;
    bool m_BridgeHasLinkLocal = false;
};

// The rig itself, seen by an independent probe (pysnmp): which printers answer a discovery
// request through each kind of address, so that a fault of the rig is told from one of ours.
TEST_F(DiscoveryRig, ThePrintersAnswerABroadcastAsAnIndependentProbeSees)
{
    const std::string probe = std::string(TEV_SOURCE_DIR) + "/tests/integration/rig/broadcast-probe.py";
    const std::string bridgeLinkLocal = "fe80::77:ff:fe00:1";
    struct Case
    {
        std::string source, target, community;
        std::vector<std::string> answering; // printers, by prefix
    };
    std::vector<Case> cases = {
        {Ipv4Of(1), "10.77.0.255", "public", {"da"}},
        {Ipv6Of(1), "ff02::1", "public", {"da", "db", "dc"}},
        {Ipv4Of(1), "10.77.0.255", "private", {"dd"}},
        {Ipv6Of(1), "ff02::1", "private", {"dd"}},
    };
    if (m_BridgeHasLinkLocal)
        cases.push_back({bridgeLinkLocal, "ff02::1", "public", {"da", "db", "dc"}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source + " to " + c.target + " with " + c.community);
        const std::string output = StateDirectory() + "/probe-" + std::to_string(::getpid());
        const auto probed = TevRig::Run({"sh", "-c",
                                         "/usr/bin/python3 \"$0\" --source \"$1\" --target \"$2\" --interface tevbr0 "
                                         "--community \"$3\" --wait 1.5 > \"$4\"",
                                         probe, c.source, c.target, c.community, output});
        ASSERT_EQ(probed.status, 0) << probed.output;
        std::map<std::string, std::string> answered; // own address -> name
        for (const LogEntry& entry : ReadLog(output))
            if (PrinterAt(entry.at("src")))
                answered[entry.at("src")] = entry.at("name");
        TevRig::Run({"rm", "-f", output});

        std::map<std::string, std::string> expected;
        const bool ipv4 = c.target.find(':') == std::string::npos;
        const bool linkLocal = c.source == bridgeLinkLocal;
        for (const std::string& prefix : c.answering)
        {
            const SimulatedPrinter* printer = Printer(prefix);
            const std::string address = ipv4 ? printer->host->Ipv4()
                                             : linkLocal ? printer->host->Ipv6LinkLocal() : printer->host->Ipv6();
            expected[address] = printer->identity.name;
        }
        EXPECT_EQ(answered, expected);
    }
}

TEST_F(DiscoveryRig, SearchFindsExactlyThePrintersOfItsCommunity)
{
    const auto search = CallExport(u"Printers.Search");
    ASSERT_EQ(search.code, 0u);
    EXPECT_EQ(CallExport(u"Printers.Count").value, search.value);
    const auto agents = ListedAgents();
    ASSERT_EQ(agents.size(), search.value);
    ExpectExactly(agents, {Printer("da"), Printer("db"), Printer("dc")}, "public");

    // The whole list: a header, then each agent's info under its 1-based number.
    std::string list = "\nSnmp Agent List: count = " + std::to_string(agents.size());
    for (size_t i = 0; i < agents.size(); ++i)
        list += "\n  " + std::to_string(i + 1) + ":" + agents[i].info;
    list += "\n";
    const auto info = CallExport(u"Printers.Info");
    EXPECT_EQ(info.code, 0u);
    EXPECT_EQ(Text(info), list);
    // The "Agents" tree is the same tree.
    EXPECT_EQ(Text(CallExport(u"Agents.Info")), list);
    EXPECT_EQ(CallExport(u"Agents.Count").value, search.value);

    const std::string count = std::to_string(agents.size());
    const struct
    {
        std::string key;
        uint32_t code;
    } errors[] = {
        {"Printers.x.Name", 0x20000005u},
        {"Printers.0", 0x20000004u},
        {"Printers.0.Foo", 0x20000002u},
        {"Printers." + count + ".Name", 1413u},
        {"Printers.-1.Name", 1413u},
        {"Agents." + count + ".Info", 1413u},
    };
    for (const auto& e : errors)
        EXPECT_EQ(CallExport(U(e.key)).code, e.code) << e.key;
}

TEST_F(DiscoveryRig, SearchUsesTheCommunitySetting)
{
    const struct
    {
        const char16_t* setting;
        std::vector<std::string> found;
        std::string community;
    } cases[] = {
        {u"SnmpCommunity.private", {"dd"}, "private"},
        // An empty setting searches with "public".
        {u"SnmpCommunity.", {"da", "db", "dc"}, "public"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WtoA(c.setting));
        // A new agent list for each case: "Shutdown" ends the manager with its list.
        ASSERT_EQ(CallExport(u"Shutdown").code, 0u);
        ASSERT_EQ(CallExport(c.setting).code, 0u);
        const auto search = CallExport(u"Printers.Search");
        ASSERT_EQ(search.code, 0u);
        std::vector<const SimulatedPrinter*> found;
        for (const std::string& prefix : c.found)
            found.push_back(Printer(prefix));
        ExpectExactly(ListedAgents(), found, c.community);
    }
}

TEST_F(DiscoveryRig, RepeatedSearchesAccumulateNoDuplicates)
{
    ASSERT_EQ(CallExport(u"Printers.Search").code, 0u);
    const auto first = ListedAgents();
    const auto second = CallExport(u"Printers.Search");
    ASSERT_EQ(second.code, 0u);
    const auto agents = ListedAgents();
    ASSERT_EQ(agents.size(), second.value);
    // Every agent keeps its place; another test's printer may only add to the end.
    ASSERT_GE(agents.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(agents[i].address, first[i].address) << i;
    ExpectExactly(agents, {Printer("da"), Printer("db"), Printer("dc")}, "public");
}

TEST_F(DiscoveryRig, SearchFilterKeepsMatchingDescriptionsInAnyCase)
{
    const struct
    {
        const char16_t* key;
        std::string filter;
        std::vector<std::string> kept;
    } cases[] = {
        {u"Printers.Search.plot", "plot", {"da", "dc"}},
        {u"Printers.Search.PLOT", "PLOT", {"da", "dc"}},
        {u"Agents.Search.pLoTtEr", "pLoTtEr", {"da", "dc"}},
        {u"Printers.Search.cutter", "cutter", {"db"}},
        // Further key parts belong to the filter, dots included.
        {u"Printers.Search.V2.1", "V2.1", {"da"}},
        {u"Printers.Search.(ipv6)", "(ipv6)", {"dc"}},
        {u"Printers.Search.no such printer", "no such printer", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.filter);
        const auto search = CallExport(c.key);
        ASSERT_EQ(search.code, 0u);
        const auto agents = ListedAgents();
        ASSERT_EQ(agents.size(), search.value);
        for (const Agent& agent : agents)
            EXPECT_NE(Upper(agent.description).find(Upper(c.filter)), std::string::npos) << agent.description;
        std::vector<const SimulatedPrinter*> kept;
        for (const std::string& prefix : c.kept)
            kept.push_back(Printer(prefix));
        ExpectExactly(agents, kept, "public");
    }
}

} // namespace
