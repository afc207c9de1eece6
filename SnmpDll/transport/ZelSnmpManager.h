// The library's SNMP client: requests with retries and growing time-outs, responses matched
// to their requests by id and handed to the waiting thread, walks, and the stop event that cuts
// waits short. A thread waiting for an answer receives on its socket itself; the I/O worker
// threads receive everything else (asynchronous walks, discovery, sockets nobody waits on). One instance per process (EnsureManager).
#pragma once

#include "transport/ZelNetIO.h"
#include "transport/ZelSnmpAgentList.h"
#include "transport/ZelSnmpRequests.h"
#include "transport/ZelSnmpWalk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ZelSnmp {

class CSnmpManager : public ZelNetwork::CNetIpIoManager, public ISnmpRequester
{
public:
    static constexpr uint32_t kThreadLimit = 5;
    static constexpr uint32_t kDefaultTimeoutMs = 500;
    static constexpr int kDefaultAttempts = 10;
    static constexpr uint16_t kSnmpPort = 161;

    explicit CSnmpManager(IAdapterSource& adapterSource = SystemAdapterSource());
    // Stops the I/O layer first (workers joined), so no worker runs while the rest goes.
    ~CSnmpManager() override;

    // One request, retried with growing time-outs until an answer from the socket's
    // destination arrives: 0 and the decoded response, or a QueryResult code. Attempts and
    // time-out 0 mean the manager's values.
    uint32_t QuerySnmp(ZelNetwork::CSocketContext* socket, RequestKind kind, CSnmpMessage& request,
                       CSnmpMessage& response, int attempts, uint32_t timeoutMs) override;
    // QuerySnmp with the community and version the request already carries, leaving the
    // manager's alone: for queries that run beside each other on several threads.
    uint32_t Exchange(ZelNetwork::CSocketContext* socket, RequestKind kind, CSnmpMessage& request,
                      CSnmpMessage& response, int attempts, uint32_t timeoutMs);
    // A GetBulkRequest; an answer with an error status is a failure (QueryResult::ErrorStatus).
    uint32_t GetBulk(ZelNetwork::CSocketContext* socket, CSnmpMessage& request, int32_t nonRepeaters,
                     int32_t maxRepetitions, CSnmpMessage& response, int attempts, uint32_t timeoutMs);
    uint32_t GetValue(ZelNetwork::CSocketContext* socket, const CBerDataObjIdString& oid, CSnmpVarbind& result,
                      bool next) override;
    // Sends the first request of an asynchronous walk with the manager's community; the
    // response worker drives the rest.
    uint32_t StartAsyncWalk(ZelNetwork::CSocketContext* socket, CVarbindListThreadSafe* results,
                            const CBerDataObjIdString& root, const CBerDataObjIdString& current, int32_t maxRepetitions);

    // A socket bound to the adapter, sending to destination at port 161, with two receives
    // waiting; nullptr when any step fails.
    ZelNetwork::CSocketContext* OpenSocket(const ZelNetwork::CLocalAdapter& adapter,
                                           const ZelNetwork::CZelIpAddress& destination);
    // A socket like `socket` (same local address, same destination) for a walk beside it:
    // requests on sockets of their own wait for their answers independently.
    ZelNetwork::CSocketContext* OpenSocketBeside(ZelNetwork::CSocketContext* socket) override;
    void CloseSocketBeside(ZelNetwork::CSocketContext* socket) override;

    // Aborts waiting requests: clears the tracker, sets the stop event, collects closed sockets.
    void Suspend();
    // Clears the stop event.
    void Restart() { m_StopEvent.Reset(); }
    bool IsStopped() const { return m_StopEvent.IsSet(); }
    const CEvent& StopEvent() const { return m_StopEvent; }

    bool IsDestinationSet(ZelNetwork::CSocketContext* socket) const override;
    uint32_t TimeoutMs() const override { return m_TimeoutMs; }
    void SetTimeoutMs(uint32_t timeoutMs) { m_TimeoutMs = timeoutMs; }
    int Attempts() const override { return m_Attempts; }
    int CurrentVersion() const override { return m_CurrentVersion; }
    void SetCurrentVersion(int version) override { m_CurrentVersion = version; }
    const std::u16string& Community() const { return m_Community; }
    void SetCommunity(std::u16string community) { m_Community = std::move(community); }

    // True only while discovery connects the agents it found, where SNMPv1 is tried too.
    bool IsDiscovering() const { return m_Discovering; }
    void SetDiscovering(bool discovering) { m_Discovering = discovering; }

    CRequestTracker& Tracker() { return m_Tracker; }
    // The agents that discovery found; they live as long as the manager.
    CSnmpAgentList& AgentList() { return m_AgentList; }
    // Where "OidWalkAsync" collects its objects.
    CVarbindListThreadSafe& AsyncResults() { return m_AsyncResults; }

protected:
    // The response worker: drops what is not an answer to a pending request, accepts unicast
    // answers only from the address and port the request went to, and hands an answer to its
    // waiting thread, continues an asynchronous walk, or adds a discovery answer's agent.
    void OnDatagram(ZelNetwork::CSocketContext& socket, ZelNetwork::CIoContext& context, bool truncated) override;

private:
    // Exchange's attempts; the thread receives on the socket itself from the descriptor
    // (INVALID_SOCKET: the workers receive).
    uint32_t ExchangeAttempts(ZelNetwork::CSocketContext& socket, SocketHandle receiving, RequestKind kind,
                              CSnmpMessage& request, CSnmpMessage& response, int attempts, uint32_t timeoutMs);
    // Waits for the answer to the request just sent: WAIT_OBJECT_0 with the answer's context
    // (nullptr when the notice came without one), WAIT_OBJECT_0 + 1 when stopped, WAIT_TIMEOUT
    // or WAIT_FAILED. Datagrams the thread receives meanwhile that are not the answer are
    // handled as a worker handles them.
    uint32_t AwaitAnswer(ZelNetwork::CSocketContext& socket, SocketHandle& receiving, uint32_t timeoutMs,
                         ZelNetwork::CIoContext*& answer);
    // True when the datagram answers a pending synchronous query: its operation is set to
    // ResponseReady or ResponseTruncated and it goes to the query's waiting thread. False when
    // it was used otherwise or dropped; the caller gives the context back.
    bool HandleDatagram(ZelNetwork::CSocketContext& socket, ZelNetwork::CIoContext& context, bool truncated);
    void AddDiscoveredAgent(const ZelNetwork::CSocketContext& socket, ZelNetwork::CIoContext& context,
                            bool truncated);
    void ContinueWalk(ZelNetwork::CSocketContext& socket, ZelNetwork::CIoContext& context, bool truncated,
                      std::unique_ptr<AsyncWalkState> state);
    // The next request of an asynchronous walk, from where its state stands.
    uint32_t SendAsyncWalkStep(ZelNetwork::CSocketContext& socket, const AsyncWalkState& state);

    CEvent m_StopEvent; // private to this manager
    std::u16string m_Community = u"public";
    std::atomic<int> m_CurrentVersion{-1};
    bool m_Discovering = false;
    CRequestTracker m_Tracker;
    CSnmpAgentList m_AgentList;
    CVarbindListThreadSafe m_AsyncResults;
    std::atomic<uint32_t> m_TimeoutMs{kDefaultTimeoutMs};
    int m_Attempts = kDefaultAttempts;
};

} // namespace ZelSnmp
