#include "printerdata/TevTableFetch.h"

#include "base/TextFormat.h"

#include <algorithm>
#include <initializer_list>

namespace TevSnmpAgentDataTypes {

using ZelSnmp::CBerDataObjIdString;
using ZelSnmp::CSnmpMessage;
using ZelSnmp::CSnmpVarbind;
using ZelSnmp::RequestKind;

namespace {

// The objects of a table walk by row: every column OID of a row ends with the row number, so
// a row's lookups need only the objects whose last arc is that number. Decoding a row from
// its own few objects instead of the whole walk keeps the assembly of a table linear.
class CRowObjects
{
public:
    CRowObjects(const CSnmpVarbindList& walked, uint32_t firstRow) : m_Walked(walked), m_FirstRow(firstRow)
    {
        const size_t count = walked.GetCount();
        std::vector<uint32_t> rowOf(count, kNoRow);
        uint32_t lastRow = firstRow;
        for (size_t i = 0; i < count; ++i)
        {
            const ZelSnmp::CBerDataObjIdString* name = walked.GetVarbind(i).m_Name.AsObjId();
            if (!name || name->m_Arcs.empty())
                continue;
            const uint32_t row = name->m_Arcs[name->m_Arcs.size() - 1];
            if (row < firstRow || row >= kRowLimit)
                continue;
            rowOf[i] = row;
            lastRow = std::max(lastRow, row);
        }
        // Counting sort: the objects of row r are m_Order[m_Start[r - first] .. m_Start[r - first + 1]).
        m_Start.assign(lastRow - firstRow + 2, 0);
        for (uint32_t row : rowOf)
            if (row != kNoRow)
                ++m_Start[row - firstRow + 1];
        for (size_t r = 1; r < m_Start.size(); ++r)
            m_Start[r] += m_Start[r - 1];
        m_Order.resize(m_Start.back());
        std::vector<uint32_t> next(m_Start.begin(), m_Start.end() - 1);
        for (size_t i = 0; i < count; ++i)
            if (rowOf[i] != kNoRow)
                m_Order[next[rowOf[i] - firstRow]++] = static_cast<uint32_t>(i);
    }

    // The row's objects, in the order of the walk.
    void Fill(uint32_t row, CSnmpVarbindList& objects) const
    {
        objects.Clear();
        const size_t r = row - m_FirstRow;
        if (r + 1 >= m_Start.size())
            return;
        for (uint32_t i = m_Start[r]; i < m_Start[r + 1]; ++i)
            objects.AppendCopy(m_Walked.GetVarbind(m_Order[i]));
    }

private:
    static constexpr uint32_t kNoRow = UINT32_MAX;

    const CSnmpVarbindList& m_Walked;
    uint32_t m_FirstRow;
    std::vector<uint32_t> m_Start;
    std::vector<uint32_t> m_Order;
};

bool IsNoRow(const CSnmpVarbindList& answer)
{
    return answer.GetCount() == 0 || answer.GetVarbind(0).m_Value.IsNullOrException();
}

// The row of the list with the same index takes the new values; a new index is appended.
template <class TEntry>
void StoreAccountingRow(std::vector<TEntry>& rows, const TEntry& row)
{
    const auto same = std::find_if(rows.begin(), rows.end(), [&](const TEntry& r) { return r.m_Index == row.m_Index; });
    if (same != rows.end())
        *same = row;
    else
        rows.push_back(row);
}

// One GetRequest for the listed rows of one accounting table; firstComponent -1 for users.
template <class TEntry>
uint32_t FetchAccountingList(ISnmpRequester& requester, CSocketContext* socket, const std::vector<int32_t>& indices,
                             int firstComponent, std::vector<TEntry>& rows)
{
    if (indices.empty())
        return 0;
    TEntry entry;
    CSnmpMessage request;
    request.SetPduType(ZelSnmp::kPduGetRequest);
    for (const int32_t index : indices)
    {
        const std::u16string suffix =
            firstComponent < 0 ? FormatText(".%d", index) : FormatText(".%d.%d", firstComponent, index);
        entry.AppendRowRequestOids(request.Varbinds(), suffix);
    }
    CSnmpMessage response;
    if (const uint32_t r = requester.QuerySnmp(socket, RequestKind::SingleQuery, request, response, 0, 0); r != 0)
        return r;
    if (response.Varbinds().GetCount() == 0)
        return 0;
    for (const int32_t index : indices)
    {
        TEntry row;
        const HRESULT decoded = firstComponent < 0 ? row.DecodeRow(response.Varbinds(), index, -1)
                                                   : row.DecodeRow(response.Varbinds(), firstComponent, index);
        if (SUCCEEDED(decoded))
            StoreAccountingRow(rows, row);
    }
    return 0;
}

// Runs the steps in order up to the first that fails: its code, or 0.
uint32_t FirstFailure(std::initializer_list<std::function<uint32_t()>> steps)
{
    for (const auto& step : steps)
        if (const uint32_t r = step(); r != 0)
            return r;
    return 0;
}

} // namespace

uint32_t FetchObject(ISnmpRequester& requester, CSocketContext* socket, ITevScalarObject& object, int attempts,
                     uint32_t timeoutMs)
{
    if (!requester.IsDestinationSet(socket))
        return ZelSnmp::QueryResult::DestinationNotSet;
    CSnmpMessage request;
    request.SetPduType(ZelSnmp::kPduGetRequest);
    object.AppendRowRequestOids(request.Varbinds());
    CSnmpMessage response;
    if (const uint32_t r = requester.QuerySnmp(socket, RequestKind::SingleQuery, request, response, attempts, timeoutMs);
        r != 0)
        return r;
    // The error status is not looked at: objects the printer does not know decode as missing.
    return FAILED(object.DecodeRow(response.Varbinds())) ? static_cast<uint32_t>(E_INVALIDARG) : 0;
}

uint32_t FetchRowsV1(ISnmpRequester& requester, CSocketContext* socket, CTableEntryBase& entry, uint32_t firstRow,
                     int firstComponent, const std::function<void()>& append)
{
    if (!requester.IsDestinationSet(socket))
        return ZelSnmp::QueryResult::DestinationNotSet;
    for (uint32_t row = firstRow; row < kRowLimit; ++row)
    {
        CSnmpMessage request;
        request.SetPduType(ZelSnmp::kPduGetRequest);
        const std::u16string suffix =
            firstComponent < 0 ? FormatText(".%u", row) : FormatText(".%d.%u", firstComponent, row);
        entry.AppendRowRequestOids(request.Varbinds(), suffix);
        CSnmpMessage response;
        if (const uint32_t r = requester.QuerySnmp(socket, RequestKind::SingleQuery, request, response, 0, 0); r != 0)
            return r;
        // An SNMPv1 agent answers a row it does not have with noSuchName and the request's NULLs.
        if (IsNoRow(response.Varbinds()))
            return 0;
        const int index = static_cast<int>(row);
        const HRESULT decoded = firstComponent < 0 ? entry.DecodeRow(response.Varbinds(), index, -1)
                                                   : entry.DecodeRow(response.Varbinds(), firstComponent, index);
        if (FAILED(decoded))
            return 0;
        append();
    }
    return 0;
}

uint32_t FetchRowsV2(ISnmpRequester& requester, CSocketContext* socket, CTableEntryBase& entry, uint32_t firstRow,
                     const std::function<void()>& append)
{
    if (!requester.IsDestinationSet(socket))
        return ZelSnmp::QueryResult::DestinationNotSet;
    CBerDataObjIdString root;
    root.SetArcsFromText(entry.BaseOid());
    CSnmpMessage walked;
    // A table the printer does not have is an empty walk and an empty list.
    if (const uint32_t r = ZelSnmp::GetBulkWalk(requester, socket, root, walked); r != 0)
        return r;
    const CRowObjects rows(walked.Varbinds(), firstRow);
    CSnmpVarbindList objects;
    for (uint32_t row = firstRow; row < kRowLimit; ++row)
    {
        rows.Fill(row, objects);
        if (FAILED(entry.DecodeRow(objects, static_cast<int>(row), -1)))
            break;
        append();
    }
    return 0;
}

uint32_t FetchBasic(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store)
{
    return FirstFailure({
        [&] { return FetchObject(requester, socket, store, 1, 0); },
        [&] { return FetchTable(requester, socket, store.m_Stamps); },
        [&] { return FetchTable(requester, socket, store.m_Media); },
        [&] { return FetchTable(requester, socket, store.m_PrintQualityPresets); },
        [&] { return FetchTable(requester, socket, store.m_FolderPresets); },
        [&] { return FetchTable(requester, socket, store.m_PsPresets); },
        [&] { return FetchObject(requester, socket, store.m_UserAccountingInfo, 1, 0); },
        [&] { return FetchTable(requester, socket, store.m_AccountingInformation); },
    });
}

uint32_t FetchUserInterface(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store)
{
    return FirstFailure({
        [&] { return FetchTable(requester, socket, store.m_PageSizes); },
        [&] { return FetchTable(requester, socket, store.m_ExitTrays); },
        [&] { return FetchTable(requester, socket, store.m_Inputs); },
        [&] { return FetchTable(requester, socket, store.m_Colorants); },
        [&] { return FetchBasic(requester, socket, store); },
    });
}

uint32_t FetchAll(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store)
{
    FetchTable(requester, socket, store.m_CommonAccountingFlags);
    FetchTable(requester, socket, store.m_Counters);
    FetchTable(requester, socket, store.m_Configurations);
    FetchTable(requester, socket, store.m_PageSizes);
    return FetchUserInterface(requester, socket, store);
}

uint32_t FetchAccountingRows(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store,
                             const CAccountingIndexLists& lists)
{
    if (const uint32_t r = FetchAccountingList(requester, socket, lists.m_Users, -1, store.m_AccountingUsers); r != 0)
        return r;
    if (const uint32_t r = FetchAccountingList(requester, socket, lists.m_Projects, CTevAccountingChildEntry::kProjects,
                                               store.m_Projects);
        r != 0)
        return r;
    return FetchAccountingList(requester, socket, lists.m_Departments, CTevAccountingChildEntry::kDepartments,
                               store.m_Departments);
}

} // namespace TevSnmpAgentDataTypes
