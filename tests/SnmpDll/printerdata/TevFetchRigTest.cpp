// The printer data from simulated printers of the family: the standard rig's printer "tp"
// (snmpsim, SNMPv2c) read through the export and compared with what net-snmp's snmpwalk reads
// of it, with accounting names and passwords made by an independent script; the same data
// from net-snmp's snmpd restricted to SNMPv1, which must give the same store; and printers
// (the scripted responder) that fall silent part-way.
#include "ExportCall.h"
#include "RigHelper.h"
#include "ZelCStringConversions.h"
#include "printerdata/TevTableFetch.h"
#include "transport/NetworkString.h"
#include "transport/ZelSnmpConnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace TevRig;
using namespace TevSnmpAgentDataTypes;

namespace {

const std::string P = "1.3.6.1.4.1.271828.1.1.1";

std::u16string U(const std::string& text) { return AtoW(text); }
std::string Text(const ExportResult& r) { return r.text ? WtoA(*r.text) : std::string(); }

ZelNetwork::CZelIpAddress Address(const std::string& text)
{
    ZelNetwork::CZelIpAddress address;
    EXPECT_TRUE(ZelNetwork::ParseNetworkString(U(text), address)) << text;
    return address;
}

ExportResult Call(const std::string& key)
{
    return CallExport(U(key));
}

// net-snmp's view of a subtree: OID (no leading dot) → value; octet strings as their bytes.
std::map<std::string, std::string> NetSnmpWalk(const std::string& printer, const std::string& root)
{
    const auto walk = Run({"snmpwalk", "-v2c", "-c", "public", "-On", "-Oq", "-Ox", "-Oe", "-t", "2", printer, root}, 120);
    EXPECT_EQ(walk.status, 0) << walk.output;
    std::map<std::string, std::string> values;
    std::istringstream lines(walk.output);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.empty() || line[0] != '.')
            continue;
        const size_t blank = line.find(' ');
        std::string value = line.substr(blank + 1);
        if (!value.empty() && value.front() == '"')
        {
            std::string bytes;
            std::istringstream hex(value.substr(1, value.size() - 2));
            for (std::string pair; hex >> pair;)
                bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
            value = bytes;
        }
        // The end of the view repeats the last object with a message for its value.
        values.emplace(line.substr(1, blank - 1), value);
    }
    return values;
}

struct Account
{
    std::string kind;
    int index = 0;
    std::string name;
    std::string password;
};

// The names and passwords the rig's generator wrote beside the printer's data.
std::vector<Account> ReadAccounts(const std::string& path)
{
    std::vector<Account> accounts;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        Account a;
        std::string index;
        std::getline(fields, a.kind, '\t');
        std::getline(fields, index, '\t');
        std::getline(fields, a.name, '\t');
        std::getline(fields, a.password, '\t');
        a.index = std::stoi(index);
        accounts.push_back(a);
    }
    EXPECT_GE(accounts.size(), 10u) << path;
    return accounts;
}

// One list's rows as net-snmp reads them: each field of the list checked through the export
// ("<key>.<position>.<field>") against the column of the row, for every row from 1 up to the
// first one whose columns are not all there; then the count.
struct FieldCheck
{
    std::string field;  // key word after the position
    std::string column; // column suffix, with the host resource index of Printer MIB tables
    std::function<std::string(const std::string&)> expected = [](const std::string& v) { return v; };
};

void CheckList(const std::map<std::string, std::string>& walk, const std::string& key, const std::string& base,
               const std::vector<FieldCheck>& fields)
{
    size_t rows = 0;
    for (;; ++rows)
    {
        const std::string row = "." + std::to_string(rows + 1);
        bool whole = true;
        for (const FieldCheck& f : fields)
            whole = whole && walk.count(base + f.column + row);
        if (!whole)
            break;
        for (const FieldCheck& f : fields)
        {
            const std::string k = key + "." + std::to_string(rows) + "." + f.field;
            const auto r = Call(k);
            EXPECT_EQ(r.code, 0u) << k;
            EXPECT_EQ(Text(r), f.expected(walk.at(base + f.column + row))) << k;
        }
    }
    EXPECT_GT(rows, 0u) << key;
    const auto count = Call(key + ".Count");
    EXPECT_EQ(count.code, 0u) << key;
    EXPECT_EQ(count.value, rows) << key;
}

std::string Shift(const std::string& stored)
{
    const int v = std::stoi(stored);
    return std::to_string(v >= 128 ? v - 256 : v);
}

std::string Id64(const std::string& bytes)
{
    uint64_t id = 0;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i)
        id |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    return std::to_string(id);
}

TEST(TevFetchRig, EveryListAndAccountingThroughTheExport)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::string printer = rig["TEV_RIG_TEV_IPV4"];
    ASSERT_FALSE(printer.empty()) << "the standard rig has no printer of the family";
    ASSERT_EQ(Call("Printer.Set." + printer).code, 0u);
    // Nothing was fetched yet.
    EXPECT_EQ(Call("Tev.Stamps.Count").value, 0u);
    ASSERT_EQ(Call("Tev.Fetch.All").code, 0u);

    const auto walk = NetSnmpWalk(printer, P);
    const auto supplies = NetSnmpWalk(printer, "1.3.6.1.2.1.43.11.1.1");
    const auto inputs = NetSnmpWalk(printer, "1.3.6.1.2.1.43.8.2.1");
    const std::string b = P;
    CheckList(walk, "Tev.Stamps", b + ".1.1.1", {{"Index", ".1"}, {"Id", ".2"}, {"Name", ".3"}});
    CheckList(walk, "Tev.Presets.Folder", b + ".6.1.1", {{"Index", ".1"}, {"Id", ".2"}, {"Name", ".3"}});
    CheckList(walk, "Tev.Presets.Ps", b + ".10.1.1", {{"Index", ".1"}, {"Id", ".2"}, {"Name", ".3"}});
    // Rows 1, 2 and 4: the gap ends the table at 2.
    CheckList(walk, "Tev.Media.Types", b + ".2.1.1",
              {{"Index", ".1"}, {"Id64Bit", ".2", Id64}, {"Name", ".3"}, {"Type", ".4"}});
    EXPECT_EQ(Call("Tev.Media.Types.Count").value, 2u);
    EXPECT_EQ(Text(Call("Tev.Media.Types.1.Name")), "Papier glac\u00e9");
    CheckList(walk, "Tev.Presets.Quality", b + ".5.1.1",
              {{"Index", ".1"}, {"Id", ".2"}, {"Name", ".3"}, {"GrayBrightnessShift", ".10", Shift},
               {"GrayContrastShift", ".11", Shift}, {"ColorBrightnessShift", ".20", Shift},
               {"ColorContrastShift", ".21", Shift}, {"GreenRedShift", ".22", Shift}, {"BlueYellowShift", ".23", Shift}});
    CheckList(walk, "Tev.Media.Size", b + ".8.1.1",
              {{"Index", ".1"}, {"Name", ".2"}, {"Units", ".3"}, {"ShortExtent", ".4"}, {"LongExtent", ".5"}});
    CheckList(walk, "Tev.ExitTray", b + ".11.1.1", {{"Index", ".1"}, {"Value", ".2"}});
    CheckList(supplies, "Tev.Toner", "1.3.6.1.2.1.43.11.1.1",
              {{"Name", ".6.1"}, {"MaxCapacity", ".8.1"}, {"Level", ".9.1"}});
    CheckList(inputs, "Tev.Media.Current", "1.3.6.1.2.1.43.8.2.1",
              {{"Id", ".1.1"}, {"Type", ".2.1"}, {"Units", ".3.1"}, {"CrossFeed", ".5.1"}, {"MaxCapacity", ".9.1"},
               {"CurrentLevel", ".10.1"}, {"Status", ".11.1"}, {"MediaName", ".12.1"}, {"Name", ".13.1"}});
    EXPECT_EQ(Text(Call("Tev.Media.Current.0.Size")), "36 inches");
    EXPECT_EQ(Text(Call("Tev.Media.Current.1.Size")), "841 mm");
    EXPECT_EQ(Text(Call("Tev.Media.Current.2.Size")), "8.5 inches");
    EXPECT_EQ(Text(Call("Tev.Media.Current.0.Capacity")), "75%");

    // The scalars and the accounting description.
    const struct
    {
        std::string key;
        std::string text;
        uint32_t value;
    } scalars[] = {
        {"Tev.IsColor", "1", 1},
        {"Tev.EnforceSecurePrint", walk.at(b + ".7.1.1.3.6"), 1},
        {"Tev.ClearAccountingInfo", walk.at(b + ".7.1.1.3.5"), 1},
        {"Tev.RawPortVersion", walk.at(b + ".7.1.1.3.7"), 0},
        {"Tev.PrinterState", walk.at(b + ".20.6.0"), 0},
        {"Tev.User.Access", "password", 4},
        {"Tev.User.Prompt", walk.at(b + ".3.2.2.0"), 0},
        {"Tev.User.Default", walk.at(b + ".3.2.3.0"), 0},
        {"Tev.User.Anonymous.MonoAllowed", walk.at(b + ".3.2.5.0"), 1},
        {"Tev.User.Anonymous.ColorAllowed", walk.at(b + ".3.2.6.0"), 0},
        {"Tev.Project.Prompt", walk.at(b + ".3.3.1.3.1"), 0},
        {"Tev.Project.Default", walk.at(b + ".3.3.1.4.1"), 0},
        {"Tev.Project.Access", "password", 4},
        {"Tev.Department.Prompt", walk.at(b + ".3.3.1.3.2"), 0},
        {"Tev.Department.Access", "dropdown", 3},
    };
    for (const auto& s : scalars)
    {
        const auto r = Call(s.key);
        EXPECT_EQ(r.code, 0u) << s.key;
        EXPECT_EQ(Text(r), s.text) << s.key;
        EXPECT_EQ(r.value, s.value) << s.key;
    }
    // The tables without keys of their own show in the store's dump.
    const std::string info = Text(Call("Tev.Info"));
    for (const std::string& line :
         {"\nTevCounters: count = 2\n   Index:1,  Name:" + walk.at(b + ".4.4.1.2.1") + ",  Value:" +
              walk.at(b + ".4.4.1.3.1") + ",  Unit:" + walk.at(b + ".4.4.1.4.1"),
          "\nTevConfigurations: count = 7\n   Index:1,  Name:" + walk.at(b + ".7.1.1.2.1") + ",  Value:" +
              walk.at(b + ".7.1.1.3.1"),
          "\nTevCommonAccountingFlags: count = 2Index:1, Name:" + walk.at(b + ".3.5.1.1.2.1") + ", Value:" +
              walk.at(b + ".3.5.1.1.3.1") + ", ",
          std::string("\n   ProcessColorants: 4"), std::string("\n      SysName: tev-plotter-7")})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n----\n" << info;

    // The name lists, then each accounting row by its index and its name and password checks.
    ASSERT_EQ(Call("Tev.Fetch.UserList").code, 0u);
    ASSERT_EQ(Call("Tev.Fetch.ProjectList").code, 0u);
    ASSERT_EQ(Call("Tev.Fetch.DepartmentList").code, 0u);
    for (const Account& a : ReadAccounts(rig["TEV_RIG_TEV_ACCOUNTS"]))
    {
        const std::string list = a.kind == "user" ? "UserList" : a.kind == "project" ? "ProjectList" : "DepartmentList";
        const std::string field = a.kind == "user" ? "User" : a.kind == "project" ? "Project" : "Department";
        const auto index = Call("Tev." + list + ".OIDofName." + a.name);
        ASSERT_EQ(index.code, 0u);
        EXPECT_EQ(index.value, static_cast<uint32_t>(a.index)) << a.name;
        ASSERT_EQ(Call("Tev.Fetch.Accounting." + field + "." + std::to_string(index.value)).code, 0u);

        const uint32_t named = Call("Tev." + field + ".ValidateName." + a.name).code;
        const uint32_t right = Call("Tev." + field + ".ValidatePassword." + a.password).code;
        const uint32_t wrong = Call("Tev." + field + ".ValidatePassword." + a.password + "x").code;
        if (a.kind == "department") // chosen from a list: no password
        {
            EXPECT_EQ(named, 0u) << a.name;
            continue;
        }
        if (a.name == "shortsalt")
        {
            EXPECT_EQ(right, 0x2000000Cu);
            continue;
        }
        if (a.name == "shorttoken")
        {
            EXPECT_EQ(right, 0x20000001u);
            EXPECT_EQ(wrong, 0x2000000Cu);
            continue;
        }
        EXPECT_EQ(named, a.password.empty() ? 0u : 0x2000000Cu) << a.name;
        EXPECT_EQ(right, 0u) << a.name;
        EXPECT_EQ(wrong, 0x2000000Cu) << a.name;
    }
    EXPECT_EQ(Call("Tev.User.ValidateName.nobody").code, 0x2000000Bu);
    EXPECT_EQ(Call("Tev.Department.ValidateName.nowhere").code, 0x2000000Bu);

    // A row fetched again replaces itself.
    const uint32_t users = Call("Tev.User.Count").value;
    ASSERT_EQ(Call("Tev.Fetch.Accounting.User.1.1.Project.1").code, 0u);
    EXPECT_EQ(Call("Tev.User.Count").value, users);
    EXPECT_EQ(Call("Tev.User.IndexOfName.alice").value, 0u);

    ASSERT_EQ(Call("Printer.Set.Null").code, 0u);
    EXPECT_EQ(Call("Tev.Stamps.Count").code, 0x2000000Au);
}

// The store as one fetch of everything leaves it: all tables, the name lists and every
// accounting row.
std::u16string FetchEverything(ZelSnmp::CSnmpManager& manager, ZelSnmp::CSnmpAgent& agent,
                               const std::vector<Account>& accounts)
{
    ZelNetwork::CSocketContext* socket = ZelSnmp::OpenConnection(manager, agent);
    EXPECT_NE(socket, nullptr);
    if (!socket)
        return {};
    CTevPrinterDataStore store;
    EXPECT_EQ(FetchAll(manager, socket, store), 0u);
    EXPECT_EQ(FetchTable(manager, socket, store.m_UserNames), 0u);
    EXPECT_EQ(FetchTable(manager, socket, store.m_ProjectNames), 0u);
    EXPECT_EQ(FetchTable(manager, socket, store.m_DepartmentNames), 0u);
    CAccountingIndexLists lists;
    for (const Account& a : accounts)
        (a.kind == "user" ? lists.m_Users : a.kind == "project" ? lists.m_Projects : lists.m_Departments).push_back(a.index);
    EXPECT_EQ(FetchAccountingRows(manager, socket, store, lists), 0u);
    manager.CloseSocket(*socket);
    std::u16string text;
    store.DumpStore(text);
    DumpRowList(store.m_UserNames, text);
    DumpRowList(store.m_ProjectNames, text);
    DumpRowList(store.m_DepartmentNames, text);
    return text;
}

TEST(TevFetchRig, SnmpV1AgentGivesTheSameStore)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::vector<Account> accounts = ReadAccounts(rig["TEV_RIG_TEV_ACCOUNTS"]);
    CHost host("v1");
    ASSERT_TRUE(host.Ok()) << host.Error();
    const auto started = host.StartSnmpd(rig["TEV_RIG_TEV_SNMPREC"], "v1", "v4");
    ASSERT_EQ(started.status, 0) << started.output;

    ZelSnmp::CSnmpManager manager;
    ASSERT_TRUE(manager.Start());
    ZelSnmp::CSnmpAgent v2;
    v2.m_Address = Address(rig["TEV_RIG_TEV_IPV4"]);
    v2.m_Community = u"public";
    const std::u16string v2Store = FetchEverything(manager, v2, accounts);
    EXPECT_EQ(v2.m_Version, 1);

    // This agent answers SNMPv1 only; discovery would have found it so, through the tested
    // side's address.
    ZelSnmp::CSnmpAgent v1;
    v1.m_Address = Address(host.Ipv4());
    v1.m_Community = u"public";
    v1.m_Version = 0;
    v1.m_PreferredAdapter = Address(rig["TEV_RIG_TESTED_IPV4"]);
    const std::u16string v1Store = FetchEverything(manager, v1, accounts);
    EXPECT_EQ(manager.CurrentVersion(), 0);

    ASSERT_GT(v2Store.size(), 3000u);
    EXPECT_EQ(WtoA(v1Store), WtoA(v2Store));
}

size_t OidCount(const LogEntry& request)
{
    const std::string& oids = request.at("oids");
    return static_cast<size_t>(std::count(oids.begin(), oids.end(), '"') / 2);
}

std::vector<LogEntry> Requests(const CResponder& responder)
{
    std::vector<LogEntry> requests;
    for (const auto& entry : responder.Log())
        if (entry.count("event") && entry.at("event") == "request")
            requests.push_back(entry);
    return requests;
}

// The most requests of the kind (PDU type as the log writes it) that the printer held at once,
// each from its arrival until its answer left, `delayMs` later.
size_t MostAtOnce(const std::vector<LogEntry>& requests, const std::string& type, double delayMs)
{
    std::vector<double> arrivals;
    for (const LogEntry& request : requests)
        if (request.at("type") == type)
            arrivals.push_back(std::stod(request.at("t")));
    size_t most = 0;
    for (const double at : arrivals)
        most = std::max<size_t>(most, std::count_if(arrivals.begin(), arrivals.end(), [&](double other) {
                                    return other <= at && at < other + delayMs / 1000.0;
                                }));
    return most;
}

TEST(TevFetchRig, TablesOfAFetchAreWalkedBesideEachOther)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // Every answer leaves 150 ms after its request: requests that overlap are in flight at once.
    constexpr double kDelayMs = 150;
    CHost host("tw");
    CResponder responder(host, {"--data", rig["TEV_RIG_TEV_SNMPREC"], "--delay-ms", "150"});
    ASSERT_TRUE(responder.Ok()) << responder.Error();
    ZelSnmp::CSnmpManager manager;
    ASSERT_TRUE(manager.Start());
    manager.SetTimeoutMs(2000);

    // SNMPv2c: the eleven tables of the user interface's fetch, at most four walks at a time,
    // beside the scalar groups' GetRequests; the same rows as a fetch of one table at a time.
    ZelSnmp::CSnmpAgent v2;
    v2.m_Address = Address(host.Ipv4());
    v2.m_Community = u"public";
    v2.m_Version = 1;
    v2.m_PreferredAdapter = Address(rig["TEV_RIG_TESTED_IPV4"]);
    ZelNetwork::CSocketContext* socket = ZelSnmp::OpenConnection(manager, v2);
    ASSERT_NE(socket, nullptr);
    CTevPrinterDataStore together;
    ASSERT_EQ(FetchUserInterface(manager, socket, together), 0u);
    const auto walked = Requests(responder);
    EXPECT_EQ(MostAtOnce(walked, "165", kDelayMs), 4u);
    std::set<std::string> sources;
    for (const LogEntry& request : walked)
        sources.insert(request.at("src"));
    EXPECT_EQ(sources.size(), 5u); // the fetch's socket and one for each walk in flight

    CTevPrinterDataStore oneByOne;
    oneByOne.m_PageSizes.resize(1);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_PageSizes), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_ExitTrays), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_Inputs), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_Colorants), 0u);
    ASSERT_EQ(FetchObject(manager, socket, oneByOne, 1, 0), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_Stamps), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_Media), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_PrintQualityPresets), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_FolderPresets), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_PsPresets), 0u);
    ASSERT_EQ(FetchObject(manager, socket, oneByOne.m_UserAccountingInfo, 1, 0), 0u);
    ASSERT_EQ(FetchTable(manager, socket, oneByOne.m_AccountingInformation), 0u);
    manager.CloseSocket(*socket);
    std::u16string togetherText;
    together.DumpStore(togetherText);
    std::u16string oneByOneText;
    oneByOne.DumpStore(oneByOneText);
    ASSERT_GT(togetherText.size(), 3000u);
    EXPECT_EQ(WtoA(togetherText), WtoA(oneByOneText));

    // SNMPv1: one request after the other, all on the fetch's socket.
    const size_t before = Requests(responder).size();
    ZelSnmp::CSnmpAgent v1 = v2;
    v1.m_Version = 0;
    socket = ZelSnmp::OpenConnection(manager, v1);
    ASSERT_NE(socket, nullptr);
    CTevPrinterDataStore v1Store;
    ASSERT_EQ(FetchBasic(manager, socket, v1Store), 0u);
    manager.CloseSocket(*socket);
    const auto all = Requests(responder);
    const std::vector<LogEntry> asked(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_GT(asked.size(), 10u);
    EXPECT_EQ(MostAtOnce(asked, "160", kDelayMs), 1u);
    sources.clear();
    for (const LogEntry& request : asked)
    {
        EXPECT_EQ(request.at("version"), "0");
        sources.insert(request.at("src"));
    }
    EXPECT_EQ(sources.size(), 1u);
}

TEST(TevFetchRig, RequestsAndPrintersThatFallSilent)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::string data = rig["TEV_RIG_TEV_SNMPREC"];

    // What the accounting fetch sends: one GetRequest per list named, none without rows.
    {
        CHost host("ta");
        CResponder responder(host, {"--data", data});
        ASSERT_TRUE(responder.Ok()) << responder.Error();
        ASSERT_EQ(Call("Printer.Set." + host.Ipv4()).code, 0u);
        ASSERT_EQ(Call("Tev.Fetch.Basic").code, 0u); // the accounting description
        const size_t before = Requests(responder).size();
        ASSERT_EQ(Call("Tev.Fetch.Accounting.User.3.Project.1.2").code, 0u);
        ASSERT_EQ(Call("Tev.Fetch.Accounting").code, 0u);
        ASSERT_EQ(Call("Tev.Fetch.Accounting.-99.-99.-99").code, 0u);
        // Two GetRequests (a busy machine may make the manager send one again).
        const auto requests = Requests(responder);
        std::set<std::string> asked;
        for (size_t i = before; i < requests.size(); ++i)
        {
            EXPECT_EQ(requests[i].at("type"), "160");
            asked.insert(requests[i].at("oids"));
        }
        ASSERT_EQ(asked.size(), 2u);
        std::set<size_t> counts;
        for (size_t i = before; i < requests.size(); ++i)
            counts.insert(OidCount(requests[i]));
        EXPECT_EQ(counts, (std::set<size_t>{7, 10}));
        EXPECT_EQ(Text(Call("Tev.User.0.Name")), "J\u00fcrgen");
        EXPECT_EQ(Text(Call("Tev.Project.1.Name")), "Tunnel");
    }

    // SNMPv2c: the printer does not answer for its inputs. The fetch fails; the tables read
    // before it keep their rows and the inputs stay empty.
    {
        CHost host("tb");
        CResponder responder(host, {"--data", data, "--silent-for", "1.3.6.1.2.1.43.8.2.1"});
        ASSERT_TRUE(responder.Ok()) << responder.Error();
        ASSERT_EQ(Call("Printer.Set." + host.Ipv4()).code, 0u);
        ASSERT_EQ(Call("Timeout.100").code, 0u);
        EXPECT_EQ(Call("Tev.Fetch.UserInterface").code, 0x20000008u);
        EXPECT_EQ(Call("Tev.Media.Size.Count").value, 3u);
        EXPECT_EQ(Call("Tev.ExitTray.Count").value, 3u);
        EXPECT_EQ(Call("Tev.Media.Current.Count").value, 0u);
        EXPECT_EQ(Call("Timeout.500").code, 0u);
    }

    // SNMPv1: the printer does not answer for stamp 3. The rows answered before stay, and the
    // request's code comes back.
    {
        CHost host("tc");
        CResponder responder(host, {"--data", data, "--silent-for", P + ".1.1.1.1.3"});
        ASSERT_TRUE(responder.Ok()) << responder.Error();
        ZelSnmp::CSnmpManager manager;
        ASSERT_TRUE(manager.Start());
        manager.SetTimeoutMs(100);
        ZelSnmp::CSnmpAgent agent;
        agent.m_Address = Address(host.Ipv4());
        agent.m_Community = u"public";
        agent.m_Version = 0;
        agent.m_PreferredAdapter = Address(rig["TEV_RIG_TESTED_IPV4"]);
        ZelNetwork::CSocketContext* socket = ZelSnmp::OpenConnection(manager, agent);
        ASSERT_NE(socket, nullptr);
        std::vector<CTevStampEntry> stamps;
        EXPECT_EQ(FetchTable(manager, socket, stamps), ZelSnmp::QueryResult::NoAnswer);
        ASSERT_EQ(stamps.size(), 2u);
        EXPECT_EQ(stamps[1].m_Name, u"Draft");
        manager.CloseSocket(*socket);
        const auto requests = Requests(responder);
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(requests[0].at("version"), "0");
    }
    Call("Printer.Set.Null");
}

} // namespace
