/*
 * Connects the query library to the job's printer and checks which printer it has selected.
 * ConnectQueryLibrary chooses the built-in default printer when ContactsPrinter is false.
 * Otherwise it sends the SNMP community and the stored MAC address, selects the printer by IP
 * address, then refreshes the stored MAC address and fetches the basic data.
 * IsConnectedToJobPrinter compares the selected printer's address and name with the job's address.
 */
#include "postfilter/PrinterConnection.h"

#include "Spooler.h"
#include "ZelCStringConversions.h"
#include "base/CaseInsensitive.h"
#include "query/QueryLibrary.h"
#include "settings/PrinterData.h"
#include "settings/SettingsDocument.h"

#include <string>

namespace {

// Keeps the queue's stored MAC address current, so the next job and the wake thread use the
// address the printer has now. An empty answer tells nothing and erases nothing.
void RefreshMacAddress(CQueryLibrary& query, JobDataDocument& job)
{
    std::u16string reported;
    // A failed query, an empty answer or the stored address in another letter case leaves both the
    // job context and the queue unchanged.
    if (query.CallQuery(u"Printer.MacAddress", reported) != 0 || reported.empty() ||
        EqualsIgnoringCase(reported, AtoW(job.MacAddress().Get())))
        return;
    job.MacAddress().Set(reported);
    const std::u16string queue = AtoW(job.PrinterName().Get());
    // The job context already holds the new address even when the queue cannot be opened and its
    // printer data keep the old one.
    if (HANDLE printer = OpenPrinterForUse(queue.c_str(), true))
    {
        WritePrinterDataString(printer, kMacAddressValue, reported);
        Spooler().ClosePrinter(printer);
    }
}

} // namespace

bool ContactsPrinter(JobDataDocument& job)
{
    return job.SnmpIsEnabled().Get() == 2 && !job.IpAddress().IsEmpty();
}

uint32_t ConnectQueryLibrary(CQueryLibrary& query, JobDataDocument& job, const std::atomic<bool>& running)
{
    if (!ContactsPrinter(job))
        return query.SendQueryCommand(std::string_view("Printer.Set.TevDefaultPrinter"));

    // The codes from these two commands are ignored: only the selection's code can end the
    // connection early.
    query.SendQueryCommand("SnmpCommunity." + job.SnmpCommunity().Get());
    query.SendQueryCommand("MacAddress." + job.MacAddress().Get());
    if (const uint32_t selected = query.SendQueryCommand("Printer.Set." + job.IpAddress().Get()); selected != 0)
        return selected;
    if (!running.load())
        return 0;
    RefreshMacAddress(query, job);
    return query.SendQueryCommand(std::string_view("Tev.Fetch.Basic"));
}

bool IsConnectedToJobPrinter(CQueryLibrary& query, JobDataDocument& job)
{
    if (!ContactsPrinter(job))
        return false;
    std::u16string address;
    std::u16string name;
    if (query.CallQuery(u"Printer.IpAddress", address) != 0 || query.CallQuery(u"Printer.Name", name) != 0)
        return false;
    const std::u16string wanted = AtoW(job.IpAddress().Get());
    // A match on either the address or the name is enough.
    return EqualsIgnoringCase(wanted, address) || EqualsIgnoringCase(wanted, name);
}
