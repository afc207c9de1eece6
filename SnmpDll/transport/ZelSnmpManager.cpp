/*
 * Implements the SNMP client's request path. A synchronous query registers an id with the tracker,
 * sends its request and then receives on its own socket until the answer comes. Every datagram,
 * whether the waiting thread or an I/O worker receives it, goes through HandleDatagram, which
 * completes the tracker entry and then does one of three things: it passes the answer to the
 * waiting thread (handed over and signalled by the socket's notice event), continues an
 * asynchronous walk, or adds a discovered agent. The tracker and the stop event are shared by all
 * threads; Suspend clears the one and sets the other, so that every wait ends.
 */
#include "transport/ZelSnmpManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ZelSnmp {

using ZelNetwork::CIoContext;
using ZelNetwork::CSocketContext;
using ZelNetwork::IoOperation;

CSnmpManager::CSnmpManager(IAdapterSource& adapterSource) : CNetIpIoManager(kThreadLimit, adapterSource) {}

CSnmpManager::~CSnmpManager() { Stop(); }

bool CSnmpManager::IsDestinationSet(CSocketContext* socket) const { return socket && socket->m_Destination.IsSet(); }

uint32_t CSnmpManager::QuerySnmp(CSocketContext* socket, RequestKind kind, CSnmpMessage& request,
                                 CSnmpMessage& response, int attempts, uint32_t timeoutMs)
{
    if (!IsDestinationSet(socket))
        return QueryResult::DestinationNotSet;
    request.SetCommunity(m_Community);
    // A current version of 1 sends SNMPv2c; any other value, including the initial -1, sends
    // SNMPv1. GetBulk sets it to 1 before it calls here.
    request.SetVersion(m_CurrentVersion == 1 ? CSnmpMessage::kVersion2c : CSnmpMessage::kVersion1);
    return Exchange(socket, kind, request, response, attempts, timeoutMs);
}

uint32_t CSnmpManager::Exchange(CSocketContext* socket, RequestKind kind, CSnmpMessage& request,
                                CSnmpMessage& response, int attempts, uint32_t timeoutMs)
{
    // Only zero means the manager's values (10 attempts and 500 ms unless they were changed);
    // other values are used as given.
    if (attempts == 0)
        attempts = m_Attempts;
    if (timeoutMs == 0)
        timeoutMs = m_TimeoutMs;
    if (!IsDestinationSet(socket))
        return QueryResult::DestinationNotSet;
    // From here until EndWaiterReceive this thread receives on the socket itself; the result is
    // kept so that the end runs on every return path of ExchangeAttempts.
    const SocketHandle receiving = BeginWaiterReceive(*socket);
    const uint32_t result = ExchangeAttempts(*socket, receiving, kind, request, response, attempts, timeoutMs);
    EndWaiterReceive(*socket);
    return result;
}

uint32_t CSnmpManager::ExchangeAttempts(CSocketContext& socket, SocketHandle receiving, RequestKind kind,
                                        CSnmpMessage& request, CSnmpMessage& response, int attempts,
                                        uint32_t timeoutMs)
{
    int32_t id = 0;
    // Each attempt gets a fresh id, so an answer to an earlier attempt finds no pending request
    // and is dropped; only the last id is left to remove when the loop ends.
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        // An answer to an earlier attempt is no longer wanted.
        if (request.GetRequestId() > CRequestTracker::kLowestIdBase - 1)
            m_Tracker.Remove(request.GetRequestId());
        // From the second attempt on, the time-out grows from the value the previous attempt used.
        if (attempt > 1)
            timeoutMs = NextRequestTimeout(timeoutMs);
        id = m_Tracker.Register(kind, nullptr, timeoutMs);
        request.SetRequestId(id);

        // Cleared before sending, so that a notice or a handed-over context left from an earlier
        // attempt is not taken for this answer.
        socket.m_NoticeEvent.Reset();
        if (CIoContext* stale = socket.TakeHandedOver())
            stale->SetFree();
        const uint32_t sent = SendMessage(socket, request);
        // A failed send ends the query at once with the send's code, and no further attempt is
        // made.
        if (sent != 0)
        {
            m_Tracker.Remove(id);
            return sent;
        }

        CIoContext* answer = nullptr;
        const uint32_t wait = AwaitAnswer(socket, receiving, timeoutMs, answer);
        // On this path no Remove is needed, because HandleDatagram already took the id out of the
        // tracker when it accepted the answer.
        if (wait == WAIT_OBJECT_0)
        {
            // A notice without a handed-over context goes on to the next attempt, whose first step
            // removes this id.
            if (!answer)
                continue;
            // A truncated answer ends the query instead of being retried.
            if (answer->Operation() == IoOperation::ResponseTruncated)
            {
                answer->SetFree();
                return QueryResult::AnswerTruncated;
            }
            const HRESULT decoded = ReadMessage(answer->m_Buffer, response);
            answer->SetFree();
            // An answer that does not decode is a failure, never an empty success.
            return SUCCEEDED(decoded) ? QueryResult::Success : QueryResult::InvalidAnswer;
        }
        // Index 1 is the stop event in AwaitAnswer's event array.
        if (wait == WAIT_OBJECT_0 + 1)
        {
            m_Tracker.Remove(id);
            return QueryResult::Stopped;
        }
        if (wait != WAIT_TIMEOUT)
        {
            m_Tracker.Remove(id);
            return wait;
        }
    }
    // Every attempt timed out. An attempts value below 1 skips the loop and arrives here with id
    // 0.
    m_Tracker.Remove(id);
    return QueryResult::NoAnswer;
}

uint32_t CSnmpManager::AwaitAnswer(CSocketContext& socket, SocketHandle& receiving, uint32_t timeoutMs,
                                   CIoContext*& answer)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so datagrams that are not the answer do not lengthen the wait.
    // With 500 ms and an unrelated datagram at 300 ms, the next wait lasts about 200 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const CEvent* events[] = {&socket.m_NoticeEvent, &m_StopEvent};
    for (;;)
    {
        // Rounded up and clamped at 0, so a deadline that has already passed gives a zero-length
        // wait instead of a wrapped unsigned value.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const uint32_t wait =
            WaitForAnyEventOrReadable(events, receiving, static_cast<uint32_t>(std::max<int64_t>(left, 0)));
        // The notice: a worker had the socket's readiness before this thread took it over.
        if (wait == WAIT_OBJECT_0)
            answer = socket.TakeHandedOver();
        // WAIT_OBJECT_0 + 2 means the socket is readable; the notice, stop, time-out and failure
        // results all go back to ExchangeAttempts.
        if (wait != WAIT_OBJECT_0 + std::size(events))
            return wait;
        bool truncated = false;
        CIoContext* context = ReceiveForWaiter(socket, receiving, truncated);
        // There was nothing to read after all, so the thread waits again for the time that is
        // left.
        if (!context)
            continue;
        // The datagram gets the same checks a worker applies, so an answer meant for another
        // request or a walk is still routed where it belongs.
        if (HandleDatagram(socket, *context, truncated))
        {
            answer = context;
            return WAIT_OBJECT_0;
        }
        context->SetFree();
    }
}

uint32_t CSnmpManager::GetBulk(CSocketContext* socket, CSnmpMessage& request, int32_t nonRepeaters,
                               int32_t maxRepetitions, CSnmpMessage& response, int attempts, uint32_t timeoutMs)
{
    if (!IsDestinationSet(socket))
        return QueryResult::DestinationNotSet;
    // This sets the manager's version for every later QuerySnmp as well, so GetBulk always sends
    // SNMPv2c.
    m_CurrentVersion = 1;
    request.SetPduType(kPduGetBulkRequest);
    request.SetNonRepeaters(nonRepeaters);
    request.SetMaxRepetitions(maxRepetitions);
    const uint32_t r = QuerySnmp(socket, RequestKind::BulkQuery, request, response, attempts, timeoutMs);
    if (r == QueryResult::Success && response.GetErrorStatus() != 0)
        return QueryResult::ErrorStatus;
    return r;
}

uint32_t CSnmpManager::GetValue(CSocketContext* socket, const CBerDataObjIdString& oid, CSnmpVarbind& result, bool next)
{
    // Every failure path leaves a Null value in result.
    result.m_Value.SetType(kTypeNull);
    if (!IsDestinationSet(socket))
        return QueryResult::DestinationNotSet;
    CSnmpMessage request;
    request.SetPduType(next ? kPduGetNextRequest : kPduGetRequest);
    request.AddVarbind(oid);
    CSnmpMessage response;
    const uint32_t r = QuerySnmp(socket, RequestKind::SingleQuery, request, response, 0, 0);
    if (r != QueryResult::Success)
        return r;
    // Only the first varbind of the answer is returned.
    if (response.GetErrorStatus() != 0 || response.Varbinds().GetCount() == 0)
        return QueryResult::ErrorStatus;
    result.CopyFrom(response.Varbinds().GetVarbind(0));
    return QueryResult::Success;
}

uint32_t CSnmpManager::StartAsyncWalk(CSocketContext* socket, CVarbindListThreadSafe* results,
                                      const CBerDataObjIdString& root, const CBerDataObjIdString& current,
                                      int32_t maxRepetitions)
{
    // A missing result list is reported with the same code as a missing destination.
    if (!IsDestinationSet(socket) || !results)
        return QueryResult::DestinationNotSet;
    // A state on the stack is enough, because Register copies it into the tracker entry.
    AsyncWalkState state;
    state.m_Root.CopyFrom(root);
    state.m_Current.CopyFrom(current);
    state.m_MaxRepetitions = maxRepetitions;
    state.m_Community = m_Community;
    state.m_ResultList = results;
    return SendAsyncWalkStep(*socket, state);
}

uint32_t CSnmpManager::SendAsyncWalkStep(CSocketContext& socket, const AsyncWalkState& state)
{
    CSnmpMessage request;
    BuildAsyncWalkRequest(state, request);
    // A lifetime of 0 gives the tracker's default lifetime. The tracker keeps its own copy of the
    // state and hands it back through Complete when the answer arrives.
    request.SetRequestId(m_Tracker.Register(RequestKind::AsyncWalk, &state, 0));
    // The answer is for whichever thread receives: a worker when nobody waits on the socket.
    KeepWorkersReceiving(socket);
    return SendMessage(socket, request);
}

CSocketContext* CSnmpManager::OpenSocket(const ZelNetwork::CLocalAdapter& adapter,
                                         const ZelNetwork::CZelIpAddress& destination)
{
    CSocketContext* socket = CreateSocketContext(adapter, 0, false);
    if (!socket)
        return nullptr;
    socket->m_Destination = destination;
    socket->m_Destination.SetPort(kSnmpPort);
    if (!PostReceive(*socket) || !PostReceive(*socket))
    {
        CloseSocket(*socket);
        return nullptr;
    }
    return socket;
}

CSocketContext* CSnmpManager::OpenSocketBeside(CSocketContext* socket)
{
    if (!IsDestinationSet(socket))
        return nullptr;
    // Only the unicast address is set, so the new socket binds to the same local address as the
    // first.
    ZelNetwork::CLocalAdapter adapter;
    adapter.m_UnicastAddress = socket->m_BindAddress;
    return OpenSocket(adapter, socket->m_Destination);
}

void CSnmpManager::CloseSocketBeside(CSocketContext* socket)
{
    if (socket)
        CloseSocket(*socket);
}

void CSnmpManager::Suspend()
{
    // The tracker is cleared before the event is set, so an answer that arrives after the waiters
    // wake finds no pending request and is dropped. The event stays set until Restart, so later
    // waits end at once.
    m_Tracker.Clear();
    m_StopEvent.Set();
    CollectClosedSockets();
}

void CSnmpManager::OnDatagram(CSocketContext& socket, CIoContext& context, bool truncated)
{
    // An accepted answer is handed to the socket's waiting thread; anything else gives its context
    // back here.
    if (HandleDatagram(socket, context, truncated))
        socket.HandOver(context);
    else
        context.SetFree();
}

bool CSnmpManager::HandleDatagram(CSocketContext& socket, CIoContext& context, bool truncated)
{
    // An empty datagram cannot hold a message.
    if (context.m_BytesTransferred == 0)
        return false;
    CSnmpMessageHeader header;
    // Only the header is decoded here; the waiting thread, the walk or the agent list decodes the
    // full message.
    if (FAILED(ReadMessage(context.m_Buffer, header)) || header.m_PduType != kPduGetResponse)
        return false;
    const auto id = static_cast<int32_t>(header.m_RequestId);

    // A unicast conversation hears only its own peer; discovery hears anyone.
    const RequestKind pending = m_Tracker.Peek(id);
    // When no request is pending, this check is skipped, and Complete below returns None, so the
    // datagram is dropped.
    if (pending != RequestKind::Discovery && pending != RequestKind::None)
    {
        const auto& from = context.m_PeerAddress;
        if (!from.IsSameAddress(socket.m_Destination) || from.Port() != socket.m_Destination.Port())
            return false;
    }

    std::unique_ptr<AsyncWalkState> walkState;
    // Complete removes the entry for every kind except Discovery, whose single request collects
    // answers from many agents until its lifetime ends.
    switch (m_Tracker.Complete(id, walkState))
    {
    case RequestKind::BulkQuery:
    case RequestKind::SingleQuery:
        context.SetOperation(truncated ? IoOperation::ResponseTruncated : IoOperation::ResponseReady);
        return true;
    case RequestKind::AsyncWalk:
        ContinueWalk(socket, context, truncated, std::move(walkState));
        return false;
    case RequestKind::Discovery:
        AddDiscoveredAgent(socket, context, truncated);
        return false;
    default:
        return false; // no pending request, or an expired one
    }
}

void CSnmpManager::AddDiscoveredAgent(const CSocketContext& socket, CIoContext& context, bool truncated)
{
    // A system group that does not fit a receive is no printer's answer.
    if (truncated)
        return;
    CSnmpMessage response;
    if (FAILED(ReadMessage(context.m_Buffer, response)))
        return;
    // The response goes into the list together with the answering peer and the local address that
    // heard it.
    m_AgentList.AddOrUpdateAgent(response, context.m_PeerAddress, socket.m_BindAddress);
}

void CSnmpManager::ContinueWalk(CSocketContext& socket, CIoContext& context, bool truncated,
                                std::unique_ptr<AsyncWalkState> state)
{
    if (!state)
        return;
    if (truncated)
    {
        // A truncated answer halves the repetitions and sends again, for example 10, 5, 2, 1. A
        // truncation at 1 ends the walk without another request.
        if (state->m_MaxRepetitions >= 2)
        {
            state->m_MaxRepetitions /= 2;
            SendAsyncWalkStep(socket, *state);
        }
        return;
    }
    CSnmpMessage response;
    // An answer that does not decode, or one with an error status, ends the walk; the state is
    // freed when this method returns.
    if (FAILED(ReadMessage(context.m_Buffer, response)) || response.GetErrorStatus() != 0)
        return;
    // SendAsyncWalkStep registers a new copy of the state, so the copy owned here can be freed.
    if (ContinueAsyncWalk(*state, response))
        SendAsyncWalkStep(socket, *state);
}

} // namespace ZelSnmp
