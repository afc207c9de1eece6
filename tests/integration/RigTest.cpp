// The rig itself, checked with net-snmp's tools: the simulated printer of the standard rig,
// the scripted responder's behaviours, and the link fall-back for kernels without veth.
#include "RigHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace TevRig;

namespace {

// Splits text into lines and drops the empty ones, so a trailing newline or blank line in a tool's
// output adds no entry; an empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Runs a net-snmp tool directly, without a shell, and kills it after 120 seconds; the status is -1
// when it did not end normally.
CommandResult Snmp(const std::string& tool, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return TevRig::Run(argv, 120);
}

} // namespace

TEST(RigPrinter, AnswersGetInBothVersionsOverIpv4AndIpv6)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // net-snmp takes a bare address as IPv4 UDP; an IPv6 address needs the udp6:[...] form.
    const std::string targets[] = {rig["TEV_RIG_P1_IPV4"], "udp6:[" + rig["TEV_RIG_P1_IPV6"] + "]"};
    for (const char* version : {"1", "2c"})
        for (const std::string& target : targets)
        {
            // With -r 1 -t 3 each get has one retry of three seconds. With -Oqv only the values
            // are printed, one line each, in request order: sysName.0, sysDescr.0,
            // ifPhysAddress.1.
            const CommandResult get = Snmp("snmpget", {"-v", version, "-c", "public", "-r", "1", "-t", "3", "-Oqv",
                                                       target, "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.1.0",
                                                       "1.3.6.1.2.1.2.2.1.6.1"});
            ASSERT_EQ(get.status, 0) << version << " " << target << ": " << get.output;
            // The MAC prints as quoted hex bytes with a trailing space; its last byte, 0B, matches
            // TEV_RIG_P1_MAC below.
            EXPECT_EQ(Lines(get.output), (std::vector<std::string>{"\"tev-printer-1\"", "\"TEV Test Plotter 44 PLOT\"",
                                                                   "\"02 77 00 00 00 0B \""}))
                << version << " " << target;
        }
    // The MAC address in ifPhysAddress.1 is the one of the printer's own link.
    EXPECT_EQ(rig["TEV_RIG_P1_MAC"], "02:77:00:00:00:0b");
}

TEST(RigPrinter, SystemGroupWalksAlikeWithGetNextAndGetBulk)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    // The same subtree is walked with GetNext and with GetBulk; -On prints numeric OIDs, so the
    // two outputs compare as plain text.
    const CommandResult walk = Snmp("snmpwalk", {"-v2c", "-c", "public", "-On", rig["TEV_RIG_P1_IPV4"], "1.3.6.1.2.1.1"});
    const CommandResult bulk = Snmp("snmpbulkwalk", {"-v2c", "-c", "public", "-On", rig["TEV_RIG_P1_IPV4"], "1.3.6.1.2.1.1"});
    ASSERT_EQ(walk.status, 0) << walk.output;
    ASSERT_EQ(bulk.status, 0) << bulk.output;
    const auto lines = Lines(walk.output);
    EXPECT_EQ(lines, Lines(bulk.output));
    // Seven objects in the system group, with sysDescr.0 first and sysServices.0 (value 72) last.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.front().rfind(".1.3.6.1.2.1.1.1.0 = STRING: ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), ".1.3.6.1.2.1.1.7.0 = INTEGER: 72");
}

TEST(RigPrinter, GeneratedTableHoldsTenThousandObjectsOfMixedTypes)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const std::string root = rig["TEV_RIG_TABLE_ROOT"];
    // -Cr200 asks for 200 repetitions per GetBulk request, so the 10000 objects take few round
    // trips.
    const CommandResult bulk = Snmp("snmpbulkwalk", {"-v2c", "-c", "public", "-On", "-Cr200", rig["TEV_RIG_P1_IPV4"], root});
    ASSERT_EQ(bulk.status, 0) << bulk.output.substr(0, 2000);
    std::set<std::string> oids;
    std::map<std::string, int> types;
    for (const std::string& line : Lines(bulk.output))
    {
        if (line[0] != '.')
            continue;  // continuation of a long hexadecimal value
        const auto equals = line.find(" = ");
        ASSERT_NE(equals, std::string::npos) << line;
        // Every object must lie under the table root; rfind at position 0 is a prefix test.
        ASSERT_EQ(line.rfind("." + root + ".", 0), 0u) << line;
        oids.insert(line.substr(0, equals));
        const std::string value = line.substr(equals + 3);
        // The type is the text before the first colon of the value, so "INTEGER: 5" counts as
        // INTEGER. An empty string prints as "" with no colon, so the whole value is its key.
        ++types[value.substr(0, value.find(':'))];
    }
    // 10000 distinct OIDs: nine typed kinds of 1000 each, plus 1000 binary strings.
    EXPECT_EQ(oids.size(), 10000u);
    for (const char* type : {"INTEGER", "STRING", "OID", "IpAddress", "Counter32", "Gauge32", "Timeticks",
                             "Counter64", "OPAQUE"})
        EXPECT_EQ(types[type], 1000) << type;
    // Binary strings: printed as hexadecimal, or as "" when empty.
    EXPECT_EQ(types["Hex-STRING"] + types["\"\""], 1000);
}

TEST(RigResponder, AnswersFromItsDataAndLogsTheRequest)
{
    TEV_REQUIRE_RIG();
    // A host of the test's own; it is removed with its processes at the end of the test. With no
    // options, the responder listens on port 161 of both of the host's addresses.
    CHost host("rs");
    ASSERT_TRUE(host.Ok()) << host.Error();
    CResponder responder(host, {});
    ASSERT_TRUE(responder.Ok()) << responder.Error();
    for (const std::string& target : {host.Ipv4(), "udp6:[" + host.Ipv6() + "]"})
    {
        // -r 0 sends exactly one request per target, so the log must hold exactly two entries.
        const CommandResult get = Snmp("snmpget", {"-v1", "-c", "private", "-r", "0", "-t", "5", "-Oqv", target,
                                                   "1.3.6.1.2.1.1.5.0"});
        ASSERT_EQ(get.status, 0) << get.output;
        EXPECT_EQ(Lines(get.output), std::vector<std::string>{"\"tev-responder\""});
    }
    // A bounded wait for both entries.
    const auto log = responder.WaitForLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("community"), "private");
    // Type 160 is the GetRequest PDU tag and version 0 is SNMPv1, as they are carried in the
    // message.
    EXPECT_EQ(log[0].at("type"), "160");
    EXPECT_EQ(log[0].at("version"), "0");
    EXPECT_EQ(log[0].at("action"), "answered");
    EXPECT_EQ(log[0].at("src").rfind("10.77.0.1:", 0), 0u);
    EXPECT_EQ(log[1].at("src").rfind("[fd00:77::1]:", 0), 0u);
}

TEST(RigResponder, ScriptedMisbehaviourAsNetSnmpSeesIt)
{
    TEV_REQUIRE_RIG();
    // Each case has its responder options, its commands with "@" standing for the host's IPv4, the
    // exit status and an output fragment of the last command, and the log actions expected in
    // order.
    struct Case
    {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::vector<std::string>> commands;  // run in order; the last one is checked
        int status;
        const char* output;  // a text the last output contains
        std::vector<const char*> actions;  // the responder's log, request by request
    };
    const std::string oid = "1.3.6.1.2.1.1.5.0";
    // Example: with --silent-after 1 the first get is answered, the second gets no answer and
    // times out after one second with no retry, so the status is 1, the output says Timeout and
    // the log reads answered, silent. With --drop-first 1, -r 1 lets the retry be answered.
    const Case cases[] = {
        {"error status", {"--error-status", "5"}, {{"snmpget", "-v2c", "-c", "public", "-r", "0", "-t", "5", "@", oid}},
         2, "genErr", {"answered"}},
        {"silence after one answer", {"--silent-after", "1"},
         {{"snmpget", "-v2c", "-c", "public", "-r", "0", "-t", "5", "@", oid},
          {"snmpget", "-v2c", "-c", "public", "-r", "0", "-t", "1", "@", oid}},
         1, "Timeout", {"answered", "silent"}},
        {"first request dropped, retry answered", {"--drop-first", "1"},
         {{"snmpget", "-v2c", "-c", "public", "-r", "1", "-t", "1", "@", oid}}, 0, "tev-responder",
         {"dropped", "answered"}},
        {"late answer", {"--delay-ms", "2500", "--delay-count", "1"},
         {{"snmpget", "-v2c", "-c", "public", "-r", "0", "-t", "1", "@", oid},
          {"snmpget", "-v2c", "-c", "public", "-r", "0", "-t", "5", "@", oid}},
         0, "tev-responder", {"answered", "answered"}},
        {"repeating OID", {"--repeat-oid"}, {{"snmpwalk", "-v1", "-c", "public", "-t", "5", "@", "1.3.6.1.2.1.1"}}, 1,
         "OID not increasing", {"answered"}},
        {"OID going backwards", {"--backwards-after", "2"},
         {{"snmpwalk", "-v2c", "-c", "public", "-t", "5", "@", "1.3.6.1.2.1"}}, 1, "OID not increasing",
         {"answered", "answered", "answered"}},
        {"oversized bulk answer", {"--oversize-above-reps", "10", "--oversize-bytes", "50000"},
         {{"snmpbulkget", "-v2c", "-c", "public", "-Cr20", "-t", "5", "-On", "@", "1.3.6.1.2.1.1"}}, 0,
         ".1.3.6.1.4.1.64999.9.9 = STRING:", {"answered"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh host and responder for each case, so each case's log starts empty; both are
        // destroyed at the end of the iteration.
        CHost host("rm");
        ASSERT_TRUE(host.Ok()) << host.Error();
        CResponder responder(host, c.options);
        ASSERT_TRUE(responder.Ok()) << responder.Error();
        CommandResult result;
        // argv is taken by value, so replacing "@" leaves the case table untouched.
        for (auto argv : c.commands)
        {
            std::replace(argv.begin(), argv.end(), std::string("@"), host.Ipv4());
            // Only the last command's result is kept for the checks.
            result = TevRig::Run(argv, 60);
        }
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
        const auto log = responder.WaitForLog(c.actions.size());
        // ASSERT_GE, because a walk may log more requests than the case lists; only the listed
        // ones are compared.
        ASSERT_GE(log.size(), c.actions.size());
        for (size_t i = 0; i < c.actions.size(); ++i)
            EXPECT_EQ(log[i].at("action"), c.actions[i]) << "request " << i;
        if (std::string(c.what) == "oversized bulk answer")
        {
            EXPECT_GT(std::stoi(log[0].at("answer_bytes")), 49152);
        }
    }
}

TEST(RigFallback, TapCablesCarrySnmpWhenVethIsMissing)
{
    TEV_REQUIRE_RIG();
    // A rig of its own in a namespace of its own, joined by TAP cables instead of veth.
    const std::string script = std::string(TEV_SOURCE_DIR) + "/tests/integration/rig";
    // A state directory apart from the standard rig's, so this rig's setup and teardown leave the
    // standard rig alone.
    const std::string state = StateDirectory() + "-fallback";
    // The mounts make a private /run/netns, so namespaces made here stay inside the new mount
    // namespace. TEV_RIG_LINK=tap selects the TAP cables. The trap runs rig.sh down on every exit,
    // also when set -e stops the script part-way.
    const std::string inner =
        "set -e; mount --make-rprivate /; mkdir -p /run/netns; mount -t tmpfs tmpfs /run/netns; ip link set lo up; "
        "export TEV_RIG_STATE=" + state + " TEV_RIG_LINK=tap; trap '" + script + "/rig.sh down' EXIT; "
        "mkdir -p " + state + "-data; /usr/bin/python3 " + script + "/make-snmprec.py --name fallback --output " +
        state + "-data/public.snmprec; " + script + "/rig.sh host-up mv 5 >/dev/null; " + script +
        "/rig.sh snmpsim-up mv " + state + "-data; cat " + state + "/link; "
        "snmpget -v2c -c public -r 1 -t 3 -Oqv 10.77.0.5 1.3.6.1.2.1.1.5.0; "
        "snmpget -v2c -c public -r 1 -t 3 -Oqv udp6:[fd00:77::5] 1.3.6.1.2.1.1.5.0; rm -rf " + state + "-data";
    // unshare gives the script a network and mount namespace of its own; 240 seconds cover the
    // setup and both queries.
    const CommandResult result = TevRig::Run({"unshare", "--net", "--mount", "--", "bash", "-c", inner}, 240);
    ASSERT_EQ(result.status, 0) << result.output;
    // First the link kind read from the state's link file, then the fallback printer's sysName
    // over IPv4 and over IPv6.
    EXPECT_EQ(Lines(result.output), (std::vector<std::string>{"tap", "\"fallback\"", "\"fallback\""}));
}

TEST(RigResponder, WalksLikeTheSimulatorOnTheSameData)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    CHost host("rw");
    ASSERT_TRUE(host.Ok()) << host.Error();
    // The responder serves the same .snmprec file as the standard rig's first printer, so both
    // must give the same walk.
    CResponder responder(host, {"--data", StateDirectory() + "/data-p1/public.snmprec"});
    ASSERT_TRUE(responder.Ok()) << responder.Error();
    // tool and options; the address and the root follow
    const std::vector<std::pair<std::vector<std::string>, std::string>> walks = {
        {{"snmpbulkwalk", "-v2c", "-Cr50"}, "1.3.6.1.2.1"},
        {{"snmpbulkwalk", "-v2c", "-Cr1000"}, rig["TEV_RIG_TABLE_ROOT"]},
        {{"snmpwalk", "-v1"}, "1.3.6.1.2.1.1"},
        {{"snmpwalk", "-v1"}, "1.3.6.1.4.1.64999.2"},  // the last object: the walk meets the end of the data
        {{"snmpbulkwalk", "-v2c"}, "1.3.6.1.4.1.64999.2"},
    };
    // Each walk runs against the simulator and against the responder. The two outputs must match
    // line for line, and the simulator's must not be empty, so that two empty outputs cannot pass.
    for (const auto& [tool, root] : walks)
    {
        // Holds references to this entry's tool and root; the options, the address and then the
        // root follow the tool.
        auto run = [&tool = tool, &root = root](const std::string& address) {
            std::vector<std::string> argv = tool;
            argv.insert(argv.end(), {"-c", "public", "-On", "-t", "5", address, root});
            return TevRig::Run(argv);
        };
        const CommandResult simulator = run(rig["TEV_RIG_P1_IPV4"]);
        const CommandResult scripted = run(host.Ipv4());
        ASSERT_EQ(simulator.status, 0) << tool[0] << " " << root << ": " << simulator.output.substr(0, 1000);
        ASSERT_EQ(scripted.status, 0) << scripted.output.substr(0, 1000);
        EXPECT_GT(Lines(simulator.output).size(), 0u);
        EXPECT_TRUE(Lines(simulator.output) == Lines(scripted.output)) << tool[0] << " " << root;
    }
}
