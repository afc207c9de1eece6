/*
 * Keeps the table of pending SNMP requests under one lock. Register gives each request an id, a
 * kind and a lifetime. Complete matches an answer's id and removes its entry, handing back a
 * walk's state. Peek, Remove and Clear inspect or drop entries. Expired entries are swept out only
 * as answers come in through Complete.
 */
#include "transport/ZelSnmpRequests.h"

#include "ZelTime.h"

#include <algorithm>

namespace ZelSnmp {

// The object ids are copied with CopyFrom, and the copy points to the same result list as the
// original.
AsyncWalkState::AsyncWalkState(const AsyncWalkState& other)
    : m_MaxRepetitions(other.m_MaxRepetitions), m_Community(other.m_Community), m_ResultList(other.m_ResultList),
      m_HeldBytes(other.m_HeldBytes)
{
    m_Root.CopyFrom(other.m_Root);
    m_Current.CopyFrom(other.m_Current);
}

AsyncWalkState& AsyncWalkState::operator=(const AsyncWalkState& other)
{
    if (this != &other)
    {
        m_Root.CopyFrom(other.m_Root);
        m_Current.CopyFrom(other.m_Current);
        m_MaxRepetitions = other.m_MaxRepetitions;
        m_Community = other.m_Community;
        m_ResultList = other.m_ResultList;
        m_HeldBytes = other.m_HeldBytes;
    }
    return *this;
}

// A null clock means ZelTime::Now.
CRequestTracker::CRequestTracker(Clock now) : m_Now(now ? now : &ZelTime::Now) {}

double CRequestTracker::ElapsedMs(const PendingRequest& request) const
{
    static const ZelTime timer;
    return timer.ElapsedMilliseconds(request.m_Start, m_Now());
}

int32_t CRequestTracker::Register(RequestKind kind, const AsyncWalkState* walkState, uint32_t lifetimeMs)
{
    std::lock_guard lock(m_Lock);
    // A lifetime of 0 gives kDefaultLifetimeMs.
    PendingRequest request{0, kind, m_Now(), lifetimeMs ? lifetimeMs : kDefaultLifetimeMs, nullptr};
    if (kind == RequestKind::AsyncWalk && walkState)
        request.m_WalkState = std::make_unique<AsyncWalkState>(*walkState);
    // Ids count upward and wrap to kLowestIdBase + 1 after kHighestId, so they stay above the
    // bound that ExchangeAttempts checks before removing one.
    m_LastId = m_LastId + 1 > kHighestId ? kLowestIdBase + 1 : m_LastId + 1;
    request.m_Id = m_LastId;
    m_Pending.push_back(std::move(request));
    return m_LastId;
}

RequestKind CRequestTracker::Complete(int32_t id, std::unique_ptr<AsyncWalkState>& walkState)
{
    std::lock_guard lock(m_Lock);
    // After every kPurgeInterval + 1 answers, the whole table is swept of entries older than their
    // lifetime.
    if (++m_ResponsesSincePurge > kPurgeInterval)
    {
        std::erase_if(m_Pending, [this](const PendingRequest& r) { return r.m_LifetimeMs < ElapsedMs(r); });
        m_ResponsesSincePurge = 0;
    }
    const auto it = std::find_if(m_Pending.begin(), m_Pending.end(), [id](const PendingRequest& r) { return r.m_Id == id; });
    if (it == m_Pending.end())
        return RequestKind::None;
    const RequestKind kind = it->m_Kind;
    // A discovery entry stays while it is within its lifetime, so every agent's answer to the one
    // broadcast matches it; the first answer after expiry removes it.
    if (kind == RequestKind::Discovery)
    {
        if (ElapsedMs(*it) <= it->m_LifetimeMs)
            return kind;
        m_Pending.erase(it);
        return RequestKind::None;
    }
    // Only an asynchronous walk hands back its stored state; the entry is erased just below.
    if (kind == RequestKind::AsyncWalk)
        walkState = std::move(it->m_WalkState);
    m_Pending.erase(it);
    return kind;
}

RequestKind CRequestTracker::Peek(int32_t id)
{
    std::lock_guard lock(m_Lock);
    const auto it = std::find_if(m_Pending.begin(), m_Pending.end(), [id](const PendingRequest& r) { return r.m_Id == id; });
    return it == m_Pending.end() ? RequestKind::None : it->m_Kind;
}

void CRequestTracker::Remove(int32_t id)
{
    std::lock_guard lock(m_Lock);
    // An id that is not pending leaves the table unchanged.
    std::erase_if(m_Pending, [id](const PendingRequest& r) { return r.m_Id == id; });
}

void CRequestTracker::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Pending.clear();
}

size_t CRequestTracker::PendingCount()
{
    std::lock_guard lock(m_Lock);
    return m_Pending.size();
}

} // namespace ZelSnmp
