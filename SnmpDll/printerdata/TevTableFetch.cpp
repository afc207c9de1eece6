#include "printerdata/TevTableFetch.h"

#include "printerdata/TevTableWalks.h"

#include "base/TextFormat.h"

#include <algorithm>
#include <memory>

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

// The rows of a walked table from firstRow up to the first that does not decode.
void AssembleRows(const CSnmpVarbindList& walked, CTableEntryBase& entry, uint32_t firstRow,
                  const std::function<void()>& append)
{
    const CRowObjects rows(walked, firstRow);
    CSnmpVarbindList objects;
    for (uint32_t row = firstRow; row < kRowLimit; ++row)
    {
        rows.Fill(row, objects);
        if (FAILED(entry.DecodeRow(objects, static_cast<int>(row), -1)))
            break;
        append();
    }
}

// The reads of a fetch command, in its order: scalar groups with one GetRequest each, and
// tables. Run reads them up to the first reported failure and returns its code, or 0; the
// rows read before it stay, and nothing after it is stored. With SNMPv2c the tables' walks run
// beside the scalar requests and each other (CTableWalks); with SNMPv1 every read goes out
// after the one before, as an agent of that version expects.
class CFetchSet
{
public:
    CFetchSet(ISnmpRequester& requester, CSocketContext* socket) : m_Requester(requester), m_Socket(socket) {}

    void Object(ITevScalarObject& object, int attempts)
    {
        CStep step;
        step.m_Object = &object;
        step.m_Attempts = attempts;
        m_Steps.push_back(std::move(step));
    }

    // A table whose failure ends the set when `reported`, and is passed over otherwise.
    template <class TEntry>
    void Table(std::vector<TEntry>& rows, bool reported = true)
    {
        auto entry = std::make_shared<TEntry>();
        CStep step;
        step.m_Entry = entry;
        step.m_Clear = [&rows] { rows.clear(); };
        step.m_Append = [&rows, decoded = entry.get()] { rows.push_back(*decoded); };
        step.m_Reported = reported;
        m_Steps.push_back(std::move(step));
    }

    uint32_t Run()
    {
        if (m_Requester.CurrentVersion() <= 0)
            return RunSteps([this](CStep& step) {
                step.m_Clear();
                return FetchRowsV1(m_Requester, m_Socket, *step.m_Entry, 1, -1, step.m_Append);
            });
        std::vector<const CTableEntryBase*> tables;
        for (const CStep& step : m_Steps)
            if (step.m_Entry)
                tables.push_back(step.m_Entry.get());
        CTableWalks walks(m_Requester, m_Socket, std::move(tables));
        size_t table = 0;
        return RunSteps([&](CStep& step) {
            step.m_Clear();
            const CSnmpVarbindList* walked = nullptr;
            const size_t index = table++;
            const uint32_t r = walks.Take(index, walked);
            if (r == 0)
                AssembleRows(*walked, *step.m_Entry, 1, step.m_Append);
            walks.Release(index);
            return r;
        });
    }

private:
    struct CStep
    {
        ITevScalarObject* m_Object = nullptr;
        int m_Attempts = 0;
        std::shared_ptr<CTableEntryBase> m_Entry;
        std::function<void()> m_Clear;
        std::function<void()> m_Append;
        bool m_Reported = true;
    };

    template <class TReadTable>
    uint32_t RunSteps(TReadTable readTable)
    {
        for (CStep& step : m_Steps)
        {
            const uint32_t r = step.m_Object ? FetchObject(m_Requester, m_Socket, *step.m_Object, step.m_Attempts, 0)
                                             : readTable(step);
            if (r != 0 && step.m_Reported)
                return r;
        }
        return 0;
    }

    ISnmpRequester& m_Requester;
    CSocketContext* m_Socket;
    std::vector<CStep> m_Steps;
};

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
    CSnmpMessage walked;
    // A table the printer does not have is an empty walk and an empty list.
    if (const uint32_t r = WalkTable(requester, socket, entry, walked); r != 0)
        return r;
    AssembleRows(walked.Varbinds(), entry, firstRow, append);
    return 0;
}

namespace {

void AddBasic(CFetchSet& set, CTevPrinterDataStore& store)
{
    set.Object(store, 1);
    set.Table(store.m_Stamps);
    set.Table(store.m_Media);
    set.Table(store.m_PrintQualityPresets);
    set.Table(store.m_FolderPresets);
    set.Table(store.m_PsPresets);
    set.Object(store.m_UserAccountingInfo, 1);
    set.Table(store.m_AccountingInformation);
}

void AddUserInterface(CFetchSet& set, CTevPrinterDataStore& store)
{
    set.Table(store.m_PageSizes);
    set.Table(store.m_ExitTrays);
    set.Table(store.m_Inputs);
    set.Table(store.m_Colorants);
    AddBasic(set, store);
}

} // namespace

uint32_t FetchBasic(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store)
{
    CFetchSet set(requester, socket);
    AddBasic(set, store);
    return set.Run();
}

uint32_t FetchUserInterface(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store)
{
    CFetchSet set(requester, socket);
    AddUserInterface(set, store);
    return set.Run();
}

uint32_t FetchAll(ISnmpRequester& requester, CSocketContext* socket, CTevPrinterDataStore& store)
{
    CFetchSet set(requester, socket);
    set.Table(store.m_CommonAccountingFlags, false);
    set.Table(store.m_Counters, false);
    set.Table(store.m_Configurations, false);
    set.Table(store.m_PageSizes, false);
    AddUserInterface(set, store);
    return set.Run();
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
