// Reading the printer's tables and scalar groups into the printer data store, through one
// connection to the printer (a socket whose destination is the printer's port 161).
//
// A table has two fetch forms, chosen by the connection's SNMP version: SNMPv1 printers are
// asked one row after the other with GetRequests; SNMPv2c printers get one GetBulk walk of the
// table, and the rows are assembled from the walk. Rows are numbered from 1 and expected
// without gaps: the first row that does not decode ends the table. Both forms empty the row
// list first and report a request or walk that failed with its code; the SNMPv1 form keeps
// the rows it read before the failure.
#pragma once

#include "printerdata/TevPrinterData.h"
#include "transport/ZelSnmpWalk.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace TevSnmpAgentDataTypes {

using ZelNetwork::CSocketContext;
using ZelSnmp::ISnmpRequester;

// No table of a printer comes near this many rows; rows from here on are not read, so that
// an agent that answers every row asked for cannot keep a fetch going.
constexpr uint32_t kRowLimit = 200000;

// One GetRequest for the object's scalars (attempts and time-out 0: the manager's values):
// 0, the request's code, E_FAIL without a destination, or E_INVALIDARG when the answer does
// not decode (the object keeps what was decoded before the failing object).
uint32_t FetchObject(ISnmpRequester& requester, CSocketContext* socket, ITevScalarObject& object, int attempts,
                     uint32_t timeoutMs);

// The two forms over an entry that decodes each row in turn; append copies the decoded entry
// into the caller's list. firstComponent, when not negative, is a fixed first index component.
uint32_t FetchRowsV1(ISnmpRequester& requester, CSocketContext* socket, CTableEntryBase& entry, uint32_t firstRow,
                     int firstComponent, const std::function<void()>& append);
uint32_t FetchRowsV2(ISnmpRequester& requester, CSocketContext* socket, CTableEntryBase& entry, uint32_t firstRow,
                     const std::function<void()>& append);

template <class TEntry>
uint32_t FetchTableV1(ISnmpRequester& requester, CSocketContext* socket, std::vector<TEntry>& rows,
                      uint32_t firstRow = 1, int firstComponent = -1)
{
    rows.clear();
    TEntry entry;
    return FetchRowsV1(requester, socket, entry, firstRow, firstComponent, [&] { rows.push_back(entry); });
}

template <class TEntry>
uint32_t FetchTableV2(ISnmpRequester& requester, CSocketContext* socket, std::vector<TEntry>& rows,
                      uint32_t firstRow = 1)
{
    rows.clear();
    TEntry entry;
    return FetchRowsV2(requester, socket, entry, firstRow, [&] { rows.push_back(entry); });
}

// The form for the connection's version (SNMPv2c above 0), from row 1.
template <class TEntry>
uint32_t FetchTable(ISnmpRequester& requester, CSocketContext* socket, std::vector<TEntry>& rows)
{
    return requester.CurrentVersion() > 0 ? FetchTableV2(requester, socket, rows) : FetchTableV1(requester, socket, rows);
}

// The fetch sets of the "Tev" commands, each stopping at the first failure and returning its
// code (the rows read before it stay):
//   Basic: the printer's scalars (one attempt), stamps, media, quality presets, folder and PS
//          presets, the user accounting information (one attempt), the accounting information;
//   UserInterface: page sizes, exit trays, inputs and colorants, then Basic;
//   All: the common accounting flags, counters, configurations and page sizes, whose failures
//        are not reported (a printer without them still gets the rest), then UserInterface.
uint32_t FetchBasic(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store);
uint32_t FetchUserInterface(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store);
uint32_t FetchAll(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store);

// The accounting rows to read by index ("Tev.Fetch.Accounting.User.3.Project.1.2").
struct CAccountingIndexLists
{
    std::vector<int32_t> m_Users;
    std::vector<int32_t> m_Projects;
    std::vector<int32_t> m_Departments;

    bool Empty() const { return m_Users.empty() && m_Projects.empty() && m_Departments.empty(); }
};

// One GetRequest per non-empty list (users, projects, departments) for every listed row. A
// row that decodes replaces the row of its list with the same index, or is appended when the
// list has none, so the lists hold the printer's latest values; rows the printer does not
// have are left out. 0, or the first failing request's code.
uint32_t FetchAccountingRows(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store,
                             const CAccountingIndexLists& lists);

} // namespace TevSnmpAgentDataTypes
