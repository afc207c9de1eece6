// Walks: every object below a root OID of one agent. A GetNext walk for SNMPv1 agents, a
// GetBulk walk that halves its batch on answers too long or missing for SNMPv2c agents, and
// the continuation of an asynchronous GetBulk walk that the response worker drives.
//
// Objects of a walk must increase: an answer whose object does not sort after the one asked
// for ends the walk with QueryResult::InvalidAnswer, so no agent can keep a walk going round
// in circles; a walk also ends that way beyond kMaxWalkObjects objects. Long names can make
// far fewer objects than that hold gigabytes, so a walk whose objects would hold more than
// kMaxWalkBytes fails with QueryResult::WalkTooLarge and lets go of them.
#pragma once

#include "transport/ZelSnmpRequests.h"

#include <cstdint>

namespace ZelSnmp {

constexpr size_t kMaxWalkObjects = 1000000;
constexpr size_t kMaxWalkBytes = size_t{64} << 20;

// The memory a binding of a result list holds: the binding itself with its place in the list,
// and the room its name's arcs and bytes and its value's bytes take.
size_t HeldBytes(const CSnmpVarbind& varbind);

// The next time-out of a retried request: t + max(1, round(t × 0.26)).
uint32_t NextRequestTimeout(uint32_t timeoutMs);

// What a walk needs of the SNMP manager.
class ISnmpRequester
{
public:
    virtual ~ISnmpRequester() = default;
    // One request with retries; attempts and time-out 0 mean the manager's values.
    virtual uint32_t QuerySnmp(ZelNetwork::CSocketContext* socket, RequestKind kind, CSnmpMessage& request,
                               CSnmpMessage& response, int attempts, uint32_t timeoutMs) = 0;
    // One GetRequest (next false) or GetNextRequest for one OID; the answer's first binding.
    virtual uint32_t GetValue(ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& oid, CSnmpVarbind& result,
                              bool next) = 0;
    virtual bool IsDestinationSet(ZelNetwork::CSocketContext* socket) const = 0;
    virtual uint32_t TimeoutMs() const = 0;
    virtual int Attempts() const = 0;
    virtual int CurrentVersion() const = 0;
    virtual void SetCurrentVersion(int version) = 0;
    // Another socket to the destination of `socket`, from the same local address, for a walk
    // that runs beside others on a thread of its own; nullptr when the requester offers none,
    // and its walks run one after the other on `socket`.
    virtual ZelNetwork::CSocketContext* OpenSocketBeside(ZelNetwork::CSocketContext* socket)
    {
        (void)socket;
        return nullptr;
    }
    virtual void CloseSocketBeside(ZelNetwork::CSocketContext* socket) { (void)socket; }
};

// Inside root: more arcs than root, starting with root's arcs.
bool IsInsideRoot(const CBerDataObjIdString& root, const CBerDataObjIdString& oid);

// Appends a copy of the binding; an earlier binding with the same OID is removed first.
void AddToResultList(CSnmpVarbindList& list, const CSnmpVarbind& varbind);

// The GetNext walk when the current version is 0 or -1, else the GetBulk walk. The result is
// the binding list of result; it keeps what was collected before an error, except after
// QueryResult::WalkTooLarge, which leaves it empty.
uint32_t Walk(ISnmpRequester& requester, ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& root,
              CSnmpMessage& result);
uint32_t GetNextWalk(ISnmpRequester& requester, ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& root,
                     CSnmpMessage& result);
// The GetBulk walk asks for kWalkBatch objects a request. A walk that expects few objects may
// start with a smaller firstBatch, which doubles after every answer that stayed inside root, up
// to kWalkBatch: the agent then looks up about as many objects as the walk needs, not a whole
// batch past its end. Halving on an answer too long or missing ends the growing.
constexpr int32_t kWalkBatch = 1000;
uint32_t GetBulkWalk(ISnmpRequester& requester, ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& root,
                     CSnmpMessage& result, int32_t firstBatch = kWalkBatch);

// The request of one step of an asynchronous walk: SNMPv2c with the state's community,
// GetBulkRequest, non-repeaters 0, the state's max-repetitions, one binding for the state's
// current OID.
void BuildAsyncWalkRequest(const AsyncWalkState& state, CSnmpMessage& request);

// Applies one decoded answer of an asynchronous walk to its result list (under the list's
// lock) and its state. True when every binding was added, so the walk goes on from the
// state's new current OID. A walk whose objects would hold more than kMaxWalkBytes ends and
// takes every object inside its root out of the list.
bool ContinueAsyncWalk(AsyncWalkState& state, const CSnmpMessage& response);

} // namespace ZelSnmp
