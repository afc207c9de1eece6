// Printer data figures, run by printer_data.sh:
//
//   bench_printer_data fetch ADDRESS ROUNDS
//     "Tev.Fetch.All" through the export from a printer of the family, beside net-snmp's
//     library reading the same: the same GetRequests for the two scalar groups and a GetBulk
//     walk (1000 repetitions asked, as ours) of every table the fetch reads, in the same
//     order, in this process. The two take turns round by round; prints one line per round
//     and the best of each: "ours_ms=<n> netsnmp_ms=<n> objects=<n>".
//
//   bench_printer_data info ROWS
//     "Tev.Info" through the export on a store holding ROWS rows in every list: milliseconds
//     per call (the best of five), beside snprintf of row lines into one UTF-8 text as long as
//     the dump (about the least formatting that much text costs); the bytes the rows take, and the process's resident
//     memory before the rows, with them, and at its peak after the calls (kB).
//
// Without a mode (scripts/bench starts every bench program with benchmark flags) it only says
// that its figures come from the script.
#include "Bstr.h"
#include "ZelCStringConversions.h"
#include "commands/SnmpDllState.h"
#include "commands/TevkSnmpDllMain.h"

#include "NetSnmpSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace TevSnmpAgentDataTypes;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

uint32_t Call(const std::u16string& key, std::u16string* text = nullptr)
{
    char16_t* result = nullptr;
    uint32_t value = 0;
    const uint32_t code = TevkSnmpDllMain(key.c_str(), &result, &value);
    if (text)
        *text = result ? std::u16string(result, SysStringLen(result)) : std::u16string();
    SysFreeString(result);
    return code;
}

const std::string P = "1.3.6.1.4.1.271828.1.1.1";

// What "Tev.Fetch.All" reads, in its order: G = one GetRequest of scalars, W = a table walk.
struct Step
{
    char kind;
    std::vector<std::string> oids;
};

std::vector<Step> FetchAllSteps()
{
    const std::vector<std::string> printerData = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0",
                                                  "1.3.6.1.2.1.43.10.2.1.6.1.1", "1.3.6.1.2.1.2.2.1.6.1",
                                                  P + ".3.2.5.0", P + ".3.2.6.0", P + ".7.1.1.3.5",
                                                  P + ".7.1.1.3.6", P + ".7.1.1.3.7", P + ".20.6.0"};
    const std::vector<std::string> userData = {P + ".3.1.0", P + ".3.2.1.0", P + ".3.2.2.0", P + ".3.2.3.0"};
    return {{'W', {P + ".3.5.1.1"}},
            {'W', {P + ".4.4.1"}},
            {'W', {P + ".7.1.1"}},
            {'W', {P + ".8.1.1"}},
            {'W', {P + ".8.1.1"}},
            {'W', {P + ".11.1.1"}},
            {'W', {"1.3.6.1.2.1.43.8.2.1"}},
            {'W', {"1.3.6.1.2.1.43.11.1.1"}},
            {'G', printerData},
            {'W', {P + ".1.1.1"}},
            {'W', {P + ".2.1.1"}},
            {'W', {P + ".5.1.1"}},
            {'W', {P + ".6.1.1"}},
            {'W', {P + ".10.1.1"}},
            {'G', userData},
            {'W', {P + ".3.3.1"}}};
}

// net-snmp's library doing the same reads in one session: the number of objects read, or -1.
class CNetSnmpReader
{
public:
    explicit CNetSnmpReader(const std::string& address) : m_Session(address) {}

    long Read(const std::vector<Step>& steps)
    {
        if (!m_Session.Handle())
            return -1;
        long objects = 0;
        for (const Step& step : steps)
        {
            const long n = step.kind == 'G' ? Get(step.oids) : Walk(step.oids.front());
            if (n < 0)
                return -1;
            objects += n;
        }
        return objects;
    }

private:
    long Get(const std::vector<std::string>& oids)
    {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        for (const std::string& text : oids)
        {
            oid name[MAX_OID_LEN];
            size_t length = MAX_OID_LEN;
            read_objid(text.c_str(), name, &length);
            snmp_add_null_var(pdu, name, length);
        }
        netsnmp_pdu* response = nullptr;
        long count = -1;
        if (snmp_synch_response(m_Session.Handle(), pdu, &response) == STAT_SUCCESS && response)
        {
            count = 0;
            for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable)
                ++count;
        }
        if (response)
            snmp_free_pdu(response);
        return count;
    }

    long Walk(const std::string& rootText)
    {
        oid root[MAX_OID_LEN];
        size_t rootLength = MAX_OID_LEN;
        read_objid(rootText.c_str(), root, &rootLength);
        oid current[MAX_OID_LEN];
        size_t currentLength = rootLength;
        std::copy(root, root + rootLength, current);
        long count = 0;
        for (;;)
        {
            netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
            pdu->non_repeaters = 0;
            pdu->max_repetitions = 1000;
            snmp_add_null_var(pdu, current, currentLength);
            netsnmp_pdu* response = nullptr;
            if (snmp_synch_response(m_Session.Handle(), pdu, &response) != STAT_SUCCESS || !response ||
                response->errstat != SNMP_ERR_NOERROR)
            {
                if (response)
                    snmp_free_pdu(response);
                return -1;
            }
            bool ended = response->variables == nullptr;
            for (netsnmp_variable_list* v = response->variables; v && !ended; v = v->next_variable)
            {
                if (v->type == SNMP_ENDOFMIBVIEW || v->name_length <= rootLength ||
                    snmp_oid_compare(root, rootLength, v->name, rootLength) != 0)
                {
                    ended = true;
                    break;
                }
                ++count;
                std::copy(v->name, v->name + v->name_length, current);
                currentLength = v->name_length;
            }
            snmp_free_pdu(response);
            if (ended)
                return count;
        }
    }

    bench::CNetSnmpSession m_Session;
};

int RunFetch(const std::string& address, int rounds)
{
    if (Call(u"Printer.Set." + AtoW(address)) != 0)
    {
        std::fprintf(stderr, "printer %s not selected\n", address.c_str());
        return 1;
    }
    CNetSnmpReader peer(address);
    const std::vector<Step> steps = FetchAllSteps();
    double oursBest = 1e300, peerBest = 1e300;
    long objects = 0;
    for (int round = 0; round < rounds; ++round)
    {
        double oursMs = 0, peerMs = 0;
        // The side that goes first changes from round to round.
        for (int side = 0; side < 2; ++side)
        {
            const bool ours = (side == 0) == (round % 2 == 0);
            const auto start = Clock::now();
            if (ours)
            {
                if (Call(u"Tev.Fetch.All") != 0)
                    return 1;
                oursMs = Ms(Clock::now() - start);
            }
            else
            {
                objects = peer.Read(steps);
                if (objects < 0)
                    return 1;
                peerMs = Ms(Clock::now() - start);
            }
        }
        std::printf("round %d: ours_ms=%.1f netsnmp_ms=%.1f\n", round + 1, oursMs, peerMs);
        oursBest = std::min(oursBest, oursMs);
        peerBest = std::min(peerBest, peerMs);
    }
    std::u16string count;
    Call(u"Tev.Media.Types.Count", &count);
    std::printf("ours_ms=%.1f netsnmp_ms=%.1f objects=%ld media_rows=%s\n", oursBest, peerBest, objects,
                WtoA(count).c_str());
    return 0;
}

// Resident memory now and at its peak (kB), from /proc/self/status.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

size_t TextBytes(const std::u16string& text) { return text.capacity() > 7 ? (text.capacity() + 1) * 2 : 0; }

template <class TEntry>
size_t RowBytes(const std::vector<TEntry>& rows)
{
    size_t bytes = rows.capacity() * sizeof(TEntry);
    for (const TEntry& row : rows)
        bytes += TextBytes(row.m_Name);
    return bytes;
}

template <class TEntry, class TFill>
void Fill(std::vector<TEntry>& rows, size_t count, const char* name, TFill fill)
{
    rows.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        rows[i].m_Index = static_cast<uint32_t>(i + 1);
        rows[i].m_Id = static_cast<int32_t>(1000 + i);
        rows[i].m_Name = AtoW(std::string(name) + " " + std::to_string(i + 1));
        fill(rows[i]);
    }
}

int RunInfo(size_t count)
{
    const long rssEmpty = StatusKb("VmRSS:");
    CTevPrinterDataStore& store = DllState().m_PrinterData;
    auto& printer = DllState().m_CurrentPrinter;
    printer.m_Description = u"TEV bench printer";
    const std::vector<uint8_t> bytes(64, 0x5A);
    auto none = [](auto&) {};
    Fill(store.m_Stamps, count, "Stamp", none);
    Fill(store.m_Media, count, "Medium", [](CTevMediaEntry& m) { m.m_Id64Bit = 0x123456789ull * m.m_Index; });
    Fill(store.m_PrintQualityPresets, count, "Preset", [](CTevPrintQualityPresetEntry& p) { p.m_GreenRed = 250; });
    Fill(store.m_FolderPresets, count, "Folder", none);
    Fill(store.m_PsPresets, count, "PS preset", none);
    Fill(store.m_HpglPresets, count, "HPGL preset", none);
    Fill(store.m_AccountingInformation, count, "Prompt", [](CTevAccountingChildInfoEntry& a) { a.m_Default = u"Default"; });
    auto credentials = [&](CTevCredentialBytes& c) {
        c.m_ClientAuthToken = bytes;
        c.m_ClientAuthSalt = bytes;
        c.m_ServerAuthSalt = bytes;
    };
    Fill(store.m_AccountingUsers, count, "user", [&](CTevAccountingUserEntry& u) { credentials(u); });
    Fill(store.m_Projects, count, "project", [&](CTevAccountingChildEntry& c) { credentials(c); });
    Fill(store.m_Departments, count, "department", [&](CTevAccountingChildEntry& c) { credentials(c); });
    Fill(store.m_PageSizes, count, "Size", [](CTevPageSizeEntry& s) { s.m_LongExtent = 11890; });
    Fill(store.m_ExitTrays, count, "", none);
    Fill(store.m_Inputs, count, "Roll", [](CTevPrtInputEntry& i) {
        i.m_Units = 3;
        i.m_CrossFeedDimension = 360000;
        i.m_MediaName = u"Bond";
    });
    Fill(store.m_Colorants, count, "", [](CTevColorantEntry& c) { c.m_SupplyName = u"Cyan ink"; });
    Fill(store.m_CommonAccountingFlags, count, "Flag", [](CTevCommonAccountingFlagEntry& f) { f.m_Value = u"yes"; });
    Fill(store.m_Counters, count, "Counter", [](CTevCounterEntry& c) {
        c.m_Value = u"1234.5";
        c.m_Unit = u"m2";
    });
    Fill(store.m_Configurations, count, "Setting", [](CTevConfigurationEntry& c) { c.m_Value = u"on"; });

    size_t rowBytes = RowBytes(store.m_Stamps) + RowBytes(store.m_Media) + RowBytes(store.m_PrintQualityPresets) +
                      RowBytes(store.m_FolderPresets) + RowBytes(store.m_PsPresets) + RowBytes(store.m_HpglPresets) +
                      RowBytes(store.m_AccountingInformation) + RowBytes(store.m_AccountingUsers) +
                      RowBytes(store.m_Projects) + RowBytes(store.m_Departments) + RowBytes(store.m_PageSizes) +
                      RowBytes(store.m_ExitTrays) + RowBytes(store.m_Inputs) + RowBytes(store.m_Colorants) +
                      RowBytes(store.m_CommonAccountingFlags) + RowBytes(store.m_Counters) +
                      RowBytes(store.m_Configurations);
    // The byte arrays of the accounting rows, three per row.
    rowBytes += 3 * 3 * count * bytes.size();
    const long rssRows = StatusKb("VmRSS:");

    double best = 1e300;
    size_t units = 0;
    for (int i = 0; i < 5; ++i)
    {
        char16_t* text = nullptr;
        uint32_t value = 0;
        const auto start = Clock::now();
        const uint32_t code = TevkSnmpDllMain(u"Tev.Info", &text, &value);
        best = std::min(best, Ms(Clock::now() - start));
        if (code != 0 || !text)
            return 1;
        units = SysStringLen(text);
        SysFreeString(text);
    }
    const long peak = StatusKb("VmHWM:");

    // The floor: as much text as the dump, made of row lines formatted with snprintf into one
    // reserved UTF-8 text (no UTF-16, no copy for a caller).
    double floorBest = 1e300;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = Clock::now();
        std::string text;
        text.reserve(units + 256);
        char line[256];
        for (size_t row = 0; text.size() < units; row = (row + 1) % store.m_Stamps.size())
        {
            const CTevStampEntry& s = store.m_Stamps[row];
            const int n = std::snprintf(line, sizeof line, "\n   Index:%u,  Id:%d,  Name:%s", s.m_Index, s.m_Id,
                                        WtoA(s.m_Name).c_str());
            text.append(line, static_cast<size_t>(std::clamp(n, 0, 255)));
        }
        floorBest = std::min(floorBest, Ms(Clock::now() - start));
    }
    std::printf("info_ms=%.1f floor_ms=%.1f text_units=%zu row_bytes=%zu rss_empty_kb=%ld rss_rows_kb=%ld "
                "peak_kb=%ld\n",
                best, floorBest, units, rowBytes, rssEmpty, rssRows, peak);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fetch" && argc == 4)
        return RunFetch(argv[2], std::max(1, std::atoi(argv[3])));
    if (mode == "info" && argc == 3)
        return RunInfo(static_cast<size_t>(std::max(1, std::atoi(argv[2]))));
    if (mode.empty() || mode.starts_with("--"))
    {
        std::printf("bench_printer_data needs the rig or a mode: its figures come from printer_data.sh\n");
        return 0;
    }
    std::fprintf(stderr, "usage: %s fetch ADDRESS ROUNDS | info ROWS\n", argv[0]);
    return 2;
}
