// Requests of the SNMP manager: the request kinds, the codes a request can end with, the
// state of an asynchronous walk, and the tracker that numbers requests and matches each
// response to its pending request by request id.
#pragma once

#include "ber/ZelSnmpMessages.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ZelNetwork {
class CSocketContext;
}

namespace ZelSnmp {

enum class RequestKind : int32_t
{
    None = 0,
    Discovery = 10,
    BulkQuery = 11,
    SingleQuery = 12,
    AsyncWalk = 13,
};

// How a request or walk can end besides 0.
namespace QueryResult {
constexpr uint32_t Success = 0;
constexpr uint32_t DestinationNotSet = 0x80004005u;  // E_FAIL
constexpr uint32_t RequestNotSerialized = 122;       // the request could not be written
constexpr uint32_t AnswerTruncated = 234;            // longer than the receive buffer
constexpr uint32_t NoAnswer = 258;                   // every attempt timed out
constexpr uint32_t Stopped = 995;                    // the stop event was set
constexpr uint32_t ErrorStatus = 0x80072F78u;        // error status set, or no binding
// The agent's answer cannot be used: it does not decode, or a walk's objects do not
// increase, or a walk grew beyond any real table.
constexpr uint32_t InvalidAnswer = 13;
// A walk's objects would hold more memory than any walk may (ERROR_NOT_ENOUGH_MEMORY).
constexpr uint32_t WalkTooLarge = 8;
} // namespace QueryResult

// Where an asynchronous walk stands; a copy travels with its pending request.
struct AsyncWalkState
{
    AsyncWalkState() = default;
    AsyncWalkState(const AsyncWalkState& other);
    AsyncWalkState& operator=(const AsyncWalkState& other);

    CBerDataObjIdString m_Root;
    CBerDataObjIdString m_Current; // where the next request starts
    int32_t m_MaxRepetitions = 0;
    // The walk's own copy: its later requests go out from the response workers while commands
    // may change the manager's community.
    std::u16string m_Community;
    CVarbindListThreadSafe* m_ResultList = nullptr; // not owned
    size_t m_HeldBytes = 0; // what the objects this walk added hold (HeldBytes)
};

// The pending requests. Ids run from 101 to 65518 and wrap.
class CRequestTracker
{
public:
    static constexpr int32_t kLowestIdBase = 100;
    static constexpr int32_t kHighestId = 65518;
    static constexpr uint32_t kDefaultLifetimeMs = 30000;
    static constexpr uint32_t kPurgeInterval = 100;

    using Clock = int64_t (*)();
    explicit CRequestTracker(Clock now = nullptr);

    // A new pending request; lifetime 0 means the default.
    int32_t Register(RequestKind kind, const AsyncWalkState* walkState, uint32_t lifetimeMs);
    // The kind of the pending request with the id, or None. A discovery request stays pending
    // until it expires (it collects any number of answers); an asynchronous walk hands its
    // state over. Every 100 calls, expired requests are purged.
    RequestKind Complete(int32_t id, std::unique_ptr<AsyncWalkState>& walkState);
    // The kind of a pending request without completing it (None when there is none).
    RequestKind Peek(int32_t id);
    void Remove(int32_t id);
    void Clear();
    size_t PendingCount();

private:
    struct PendingRequest
    {
        int32_t m_Id;
        RequestKind m_Kind;
        int64_t m_Start;
        uint32_t m_LifetimeMs;
        std::unique_ptr<AsyncWalkState> m_WalkState;
    };

    double ElapsedMs(const PendingRequest& request) const;

    // Few requests are pending at a time; the vector keeps its room between them.
    std::vector<PendingRequest> m_Pending;
    int32_t m_LastId = kLowestIdBase;
    Clock m_Now;
    std::mutex m_Lock;
    uint32_t m_ResponsesSincePurge = 0;
};

} // namespace ZelSnmp
