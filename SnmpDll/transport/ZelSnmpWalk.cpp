/*
 * Collects every object below a root OID, by repeated GetNext requests or by GetBulk batches, and
 * applies the answers of asynchronous GetBulk steps. All three check each binding the same way.
 * They stop with success at the first object outside the root or at an endOfMibView value. They
 * fail when an object does not sort after the one asked for or when the list reaches
 * kMaxWalkObjects, and they count HeldBytes through HoldMore against kMaxWalkBytes. An
 * asynchronous walk carries its position and byte count in AsyncWalkState from
 * BuildAsyncWalkRequest to ContinueAsyncWalk.
 */
#include "transport/ZelSnmpWalk.h"

#include <algorithm>
#include <cmath>

namespace ZelSnmp {

namespace {

bool IsEndOfMibView(const CSnmpVarbind& varbind) { return varbind.m_Value.m_Type == kTypeEndOfMibView; }

const CBerDataObjIdString& NameOf(const CSnmpVarbind& varbind)
{
    // A binding whose name is not an OID gets this OID with no arcs, which is never inside any
    // root.
    static const CBerDataObjIdString empty;
    const CBerDataObjIdString* oid = varbind.m_Name.AsObjId();
    return oid ? *oid : empty;
}

// a sorts before b.
bool SortsBefore(const CBerDataObjIdString& a, const CBerDataObjIdString& b) { return a.Compare(b) > 0; }

// Counts the binding towards what its walk holds: false, and nothing counted, when it would
// take the walk beyond kMaxWalkBytes.
bool HoldMore(size_t& held, const CSnmpVarbind& varbind)
{
    const size_t more = HeldBytes(varbind);
    // Comparing with the room left, rather than adding held and more, cannot overflow, and held
    // never passes kMaxWalkBytes; with 100 bytes left, a binding of 200 is refused and held stays
    // as it was.
    if (more > kMaxWalkBytes - held)
        return false;
    held += more;
    return true;
}

} // namespace

size_t HeldBytes(const CSnmpVarbind& varbind)
{
    // An estimate, not an exact allocation: the binding and one pointer for its slot, the coded
    // bytes of name and value, and four bytes per decoded arc.
    size_t bytes = sizeof(CSnmpVarbind) + sizeof(CSnmpVarbind*);
    if (const CBerCodedData* name = varbind.m_Name.GetData())
        bytes += name->m_CodedBytes.size();
    bytes += NameOf(varbind).m_Arcs.size() * sizeof(uint32_t);
    if (const CBerCodedData* value = varbind.m_Value.GetData())
        bytes += value->m_CodedBytes.size();
    return bytes;
}

uint32_t NextRequestTimeout(uint32_t timeoutMs)
{
    // Rounds half up: 500 gives floor(130.5) = 130, so 630; 1 gives floor(0.76) = 0, raised to 1,
    // so 2; 0 becomes 1.
    const auto growth = static_cast<uint32_t>(std::floor(timeoutMs * 0.26 + 0.5));
    return timeoutMs + std::max<uint32_t>(1, growth);
}

bool IsInsideRoot(const CBerDataObjIdString& root, const CBerDataObjIdString& oid)
{
    const auto& rootArcs = root.m_Arcs;
    const auto& arcs = oid.m_Arcs;
    // The root itself is not inside; checking the length first also keeps std::equal within arcs.
    if (arcs.size() <= rootArcs.size())
        return false;
    return std::equal(rootArcs.begin(), rootArcs.end(), arcs.begin());
}

void AddToResultList(CSnmpVarbindList& list, const CSnmpVarbind& varbind)
{
    const CBerDataObjIdString& name = NameOf(varbind);
    // A walk's objects increase, so a new object usually sorts after the last one and cannot
    // be in the list yet; only a list shared by several walks needs the search.
    const bool afterLast = list.GetCount() == 0 || SortsBefore(NameOf(list.GetVarbind(list.GetCount() - 1)), name);
    // Only a name that does not come after the last one can already be listed; the list is then
    // rebuilt without the old binding, and the new one goes to the end, not to the old place.
    if (!afterLast)
    {
        const int existing = list.FindIndex(name);
        if (existing >= 0)
        {
            CSnmpVarbindList others;
            for (size_t i = 0; i < list.GetCount(); ++i)
                if (i != static_cast<size_t>(existing))
                    others.AppendCopy(list.GetVarbind(i));
            list.CopyFrom(others);
        }
    }
    list.AppendCopy(varbind);
}

uint32_t Walk(ISnmpRequester& requester, ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& root,
              CSnmpMessage& result)
{
    // Version 1 picks GetBulk; any other value picks GetNext.
    return requester.CurrentVersion() == 1 ? GetBulkWalk(requester, socket, root, result)
                                           : GetNextWalk(requester, socket, root, result);
}

uint32_t GetNextWalk(ISnmpRequester& requester, ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& root,
                     CSnmpMessage& result)
{
    CSnmpVarbindList& list = result.Varbinds();
    list.Clear();
    if (!requester.IsDestinationSet(socket))
        return QueryResult::DestinationNotSet;

    CBerDataObjIdString current;
    current.CopyFrom(root);
    size_t held = 0;
    CSnmpVarbind answer;
    uint32_t r = requester.GetValue(socket, current, answer, true);
    // An error status on the first request means nothing follows root, so the walk succeeds with
    // an empty list.
    if (r == QueryResult::ErrorStatus)
        return QueryResult::Success; // nothing below root
    while (r == QueryResult::Success)
    {
        const CBerDataObjIdString& name = NameOf(answer);
        if (!IsInsideRoot(root, name) || IsEndOfMibView(answer))
            return QueryResult::Success;
        if (!SortsBefore(current, name))
            return QueryResult::InvalidAnswer; // the agent did not advance
        if (list.GetCount() >= kMaxWalkObjects)
            return QueryResult::InvalidAnswer;
        if (!HoldMore(held, answer))
        {
            // Clearing drops what was already gathered, so WalkTooLarge leaves the list empty.
            list.Clear();
            return QueryResult::WalkTooLarge;
        }
        AddToResultList(list, answer);
        current.CopyFrom(name);
        r = requester.GetValue(socket, current, answer, true);
        if (r == QueryResult::ErrorStatus)
            return QueryResult::Success; // end of the agent's view (SNMPv1 noSuchName)
    }
    // Any other failure, such as NoAnswer, returns its code and keeps the bindings already added.
    return r;
}

uint32_t GetBulkWalk(ISnmpRequester& requester, ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& root,
                     CSnmpMessage& result, int32_t firstBatch)
{
    // The requester stays at version 1 for its later requests too.
    requester.SetCurrentVersion(1);
    CSnmpVarbindList& list = result.Varbinds();
    list.Clear();
    if (!requester.IsDestinationSet(socket))
        return QueryResult::DestinationNotSet;

    CSnmpMessage request;
    request.SetPduType(kPduGetBulkRequest);
    CBerDataObjIdString current;
    current.CopyFrom(root);
    // A firstBatch of 0 or less starts at 1, one above kWalkBatch starts at kWalkBatch; only a
    // smaller start can grow.
    int32_t maxRepetitions = std::clamp(firstBatch, 1, kWalkBatch);
    // The batch grows until the first answer too long or missing, and from then on only shrinks.
    bool growing = maxRepetitions < kWalkBatch;
    size_t held = 0;
    uint32_t timeoutMs = requester.TimeoutMs();
    const int budget = requester.Attempts();
    int requestsSent = 0;
    // One response message for the whole walk: emptying it keeps the room of its bindings, so
    // each batch is read into memory the batch before already used instead of fresh pages.
    CSnmpMessage response;

    for (;;)
    {
        CBerDataObjIdString previous;
        previous.CopyFrom(current);
        request.Varbinds().Clear();
        request.AddVarbind(current);
        request.SetNonRepeaters(0);
        request.SetMaxRepetitions(maxRepetitions);
        response.Varbinds().Clear();
        // A single attempt per request, so the walk decides its own retries, shrinking the batch
        // and raising the time-out between them.
        const uint32_t r = requester.QuerySnmp(socket, RequestKind::BulkQuery, request, response, 1, timeoutMs);
        ++requestsSent;

        if (r == QueryResult::AnswerTruncated)
        {
            // At one repetition nothing is left to halve; from 1000 the batch goes 500, 250, 125,
            // 62, 31, 15, 7, 3, 1.
            if (maxRepetitions == 1)
                return r;
            maxRepetitions /= 2;
            growing = false;
            continue;
        }
        if (r == QueryResult::NoAnswer)
        {
            // requestsSent counts truncated requests too; with Attempts() 3 and only silence, the
            // fourth unanswered request ends the walk, after time-outs of 500, 630, 794 and 1000
            // ms.
            if (requestsSent > budget)
                return r;
            timeoutMs = NextRequestTimeout(timeoutMs);
            maxRepetitions = std::max(1, maxRepetitions / 2);
            growing = false;
            continue;
        }
        if (r != QueryResult::Success)
            return r;
        if (response.GetErrorStatus() != 0)
            return QueryResult::ErrorStatus; // never an empty success

        const CSnmpVarbindList& batch = response.Varbinds();
        if (batch.GetCount() == 0)
            return QueryResult::Success;
        bool ended = false;
        for (size_t i = 0; i < batch.GetCount(); ++i)
        {
            const CSnmpVarbind& varbind = batch.GetVarbind(i);
            const CBerDataObjIdString& name = NameOf(varbind);
            if (!IsInsideRoot(root, name) || IsEndOfMibView(varbind))
            {
                ended = true;
                break;
            }
            if (!SortsBefore(current, name) || list.GetCount() >= kMaxWalkObjects)
                return QueryResult::InvalidAnswer;
            if (!HoldMore(held, varbind))
            {
                list.Clear();
                return QueryResult::WalkTooLarge;
            }
            AddToResultList(list, varbind);
            current.CopyFrom(name);
        }
        // The walk ends at the first binding outside root or at endOfMibView, or when the batch
        // did not move current.
        if (ended || current.SameArcs(previous))
            return QueryResult::Success;
        if (growing)
            maxRepetitions = std::min(kWalkBatch, maxRepetitions * 2);
    }
}

void BuildAsyncWalkRequest(const AsyncWalkState& state, CSnmpMessage& request)
{
    request.SetCommunity(state.m_Community);
    request.SetVersion(CSnmpMessage::kVersion2c);
    request.SetPduType(kPduGetBulkRequest);
    request.SetNonRepeaters(0);
    request.SetMaxRepetitions(state.m_MaxRepetitions);
    request.Varbinds().Clear();
    request.AddVarbind(state.m_Current);
}

bool ContinueAsyncWalk(AsyncWalkState& state, const CSnmpMessage& response)
{
    if (!state.m_ResultList)
        return false;
    // The lock is held for the whole answer, since several walks may add to the same list.
    std::lock_guard lock(*state.m_ResultList);
    const CSnmpVarbindList& batch = response.Varbinds();
    if (batch.GetCount() == 0)
        return false;
    CBerDataObjIdString asked;
    asked.CopyFrom(state.m_Current);
    // From here on, m_Current is the last object added, or empty when the first binding already
    // ends the walk.
    state.m_Current = CBerDataObjIdString();
    for (size_t i = 0; i < batch.GetCount(); ++i)
    {
        const CSnmpVarbind& varbind = batch.GetVarbind(i);
        const CBerDataObjIdString& name = NameOf(varbind);
        // Each of these ends the walk without an error code. Because asked follows each added
        // name, every binding must come after the one before it, not only after the OID of the
        // request.
        if (!IsInsideRoot(state.m_Root, name) || IsEndOfMibView(varbind) || !SortsBefore(asked, name) ||
            state.m_ResultList->GetCount() >= kMaxWalkObjects)
            return false;
        if (!HoldMore(state.m_HeldBytes, varbind))
        {
            // The list may hold other walks' objects; those outside this walk's root stay.
            CSnmpVarbindList others;
            // Every object inside this walk's root is removed, including ones that another walk
            // with the same root added.
            for (size_t kept = 0; kept < state.m_ResultList->GetCount(); ++kept)
                if (!IsInsideRoot(state.m_Root, NameOf(state.m_ResultList->GetVarbind(kept))))
                    others.AppendCopy(state.m_ResultList->GetVarbind(kept));
            state.m_ResultList->CopyFrom(others);
            return false;
        }
        AddToResultList(*state.m_ResultList, varbind);
        state.m_Current.CopyFrom(name);
        asked.CopyFrom(name);
    }
    return true;
}

} // namespace ZelSnmp
