/*
 * Runs UDP sockets over a readiness port served by a pool of worker threads. Each CSocketContext
 * owns its CIoContext buffers and a queue of posted receives, and it is armed on the port only
 * while receives are queued and no waiter is reading it itself. A Readable completion sends a
 * worker to OnReadable, which takes the front receive, replaces it, re-arms and passes the
 * datagram on. A waiting thread can instead disarm the socket and read through BeginWaiterReceive,
 * ReceiveForWaiter and EndWaiterReceive. Sends complete on the caller's thread, closing posts the
 * queued receives as aborted so that workers free them, and CollectClosedSockets later drops free
 * contexts and closed sockets.
 */
#include "transport/ZelNetIO.h"

#include "SystemCodes.h"

#include <algorithm>

namespace ZelNetwork {

namespace {

// What a send on a closed socket reports.
constexpr uint32_t kNotASocket = 10038;

} // namespace

CIoContext::CIoContext(CSocketContext& owner, uint32_t firstChunkSize, uint32_t nextChunkSize)
    : m_SocketContext(&owner)
{
    m_Buffer.SetChunkSizes(firstChunkSize, nextChunkSize);
}

void CIoContext::Reset(IoOperation operation)
{
    // Clears every result of the context's previous use, so a reused context carries no old error,
    // byte count or peer.
    m_Buffer.SetDataSize(ZelSnmp::CZelSerializingBuffer::kAllChunksFull);
    m_SendByteCount = 0;
    m_BytesTransferred = 0;
    m_Error = 0;
    m_PeerAddress = CZelIpAddress();
    m_PeerAddressLength = sizeof(CZelIpAddress);
    SetOperation(operation);
}

CSocketContext::CSocketContext(CNetIpIoManager& manager, uint64_t key) : m_Manager(&manager), m_Key(key)
{
}

CSocketContext::~CSocketContext()
{
    // Only a socket still open at destruction is aborted; the close paths mark the handle invalid.
    if (m_Socket != INVALID_SOCKET)
        UdpSocketAbort(m_Socket);
}

bool CSocketContext::IsOpen()
{
    std::lock_guard lock(m_Lock);
    return m_Socket != INVALID_SOCKET;
}

void CSocketContext::HandOver(CIoContext& context)
{
    // There is a single hand-over slot: a new answer displaces one not yet taken, and the
    // displaced context is freed for reuse or collection. The event is set after the slot holds
    // the new context, so a woken waiter finds it.
    CIoContext* displaced = m_HandedOver.exchange(&context, std::memory_order_acq_rel);
    if (displaced && displaced != &context)
        displaced->SetFree();
    m_NoticeEvent.Set();
}

CIoContext* CSocketContext::TakeHandedOver()
{
    // Empties the slot; whoever takes a context owns it until it frees it.
    return m_HandedOver.exchange(nullptr, std::memory_order_acq_rel);
}

CNetIpIoManager::CNetIpIoManager(uint32_t threadLimit, IAdapterSource& adapterSource) : m_Adapters(adapterSource)
{
    // hardware_concurrency may report 0, which counts as 1, and a limit of 0 means
    // MAX_WORKER_THREAD; with 4 processors and a limit of 3, 3 workers are started.
    const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    const uint32_t limit = threadLimit == 0 ? MAX_WORKER_THREAD : threadLimit;
    m_ThreadCount = std::min({2 * processors, limit, MAX_WORKER_THREAD});
}

CNetIpIoManager::~CNetIpIoManager()
{
    Stop();
}

bool CNetIpIoManager::Start()
{
    // A second Start does nothing and succeeds.
    if (m_Started)
        return true;
    if (!m_Port.Create())
        return false;
    m_StopFlag = false;
    try
    {
        for (uint32_t i = 0; i < m_ThreadCount; ++i)
            m_Workers.emplace_back(&CNetIpIoManager::WorkerLoop, this);
    }
    catch (const std::system_error&)
    {
        // Stop joins the workers created before the failure and closes the port.
        Stop();
        return false;
    }
    m_Started = true;
    return true;
}

void CNetIpIoManager::Stop()
{
    // The flag is set before the wake-ups, and each worker checks it after its Wait returns, so
    // one post per worker makes all of them leave.
    m_StopFlag = true;
    if (m_Port.IsOpen())
        for (size_t i = 0; i < m_Workers.size(); ++i)
            m_Port.Post(0, nullptr, 0);
    // Every worker is joined, however long it takes to leave its current datagram.
    for (std::thread& worker : m_Workers)
        worker.join();
    m_Workers.clear();
    m_Port.Close();

    // Sockets are torn down only after every worker has been joined, so no completion handler
    // touches them meanwhile.
    m_Adapters.Clear();
    {
        std::lock_guard managerLock(m_Lock);
        for (const auto& socket : m_SocketContexts)
        {
            std::lock_guard socketLock(socket->m_Lock);
            if (socket->m_Socket != INVALID_SOCKET)
            {
                UdpSocketAbort(socket->m_Socket);
                socket->m_Socket = INVALID_SOCKET;
            }
            socket->m_PostedReceives.clear();
            socket->m_HandedOver = nullptr;
        }
        m_SocketContexts.clear();
    }
    m_Started = false;
}

bool CNetIpIoManager::RefreshAdapters()
{
    return m_Adapters.RefreshAdapters();
}

std::vector<const CLocalAdapter*> CNetIpIoManager::ChooseAdapters(const CZelIpAddress& destination) const
{
    return ZelNetwork::ChooseAdapters(destination, Adapters());
}

CSocketContext* CNetIpIoManager::CreateSocketContext(const CLocalAdapter& adapter, uint16_t port, bool broadcast)
{
    if (!m_Started)
        return nullptr;
    CZelIpAddress bindAddress = adapter.m_UnicastAddress;
    if (!bindAddress.IsIpv4() && !bindAddress.IsIpv6())
        return nullptr;
    bindAddress.SetPort(port);

    std::shared_ptr<CSocketContext> socket;
    {
        std::lock_guard managerLock(m_Lock);
        // Keys come from a counter under the manager lock, so every socket gets a distinct key;
        // completions carry it and FindSocketContext maps it back.
        socket = std::make_shared<CSocketContext>(*this, m_NextKey++);
    }
    if (!socket->m_NoticeEvent.Valid())
        return nullptr;
    SocketHandle handle;
    if (UdpSocketOpen(bindAddress.Family(), handle) != 0)
        return nullptr;
    socket->m_Socket = socket->m_FormerSocket = handle;

    uint32_t result = 0;
    if (broadcast)
    {
        // Broadcast sockets are set up before the bind: IPv4 enables broadcast, IPv6 joins the
        // adapter's target group on its interface index.
        result = bindAddress.IsIpv4()
                     ? UdpSocketEnableBroadcast(handle, bindAddress.SocketAddress())
                     : UdpSocketJoinGroup(handle, adapter.m_TargetAddress.SocketAddress(), adapter.m_InterfaceIndex);
    }
    if (result == 0)
        result = UdpSocketBind(handle, bindAddress.SocketAddress());
    if (result == 0)
    {
        InetSocketAddress bound;
        UdpSocketGetName(handle, bound);
        socket->m_BindAddress = CZelIpAddress(bound);
        if (!m_Port.Associate(handle, socket->m_Key))
            result = ERROR_INVALID_PARAMETER;
    }
    // Any failing step aborts the handle and returns null; the context was never registered and is
    // released on return.
    if (result != 0)
    {
        UdpSocketAbort(handle);
        socket->m_Socket = INVALID_SOCKET;
        return nullptr;
    }
    std::lock_guard managerLock(m_Lock);
    m_SocketContexts.push_back(socket);
    // The raw pointer stays valid while m_SocketContexts holds the context, that is, until
    // CollectClosedSockets drops it after a close or until Stop.
    return socket.get();
}

CIoContext* CNetIpIoManager::AcquireLocked(CSocketContext& socket, IoOperation operation)
{
    CIoContext* context = nullptr;
    // The first free context is reused, otherwise a new one is added with the socket's chunk
    // sizes; each is held by unique_ptr, so pointers survive the vector growing.
    for (const auto& candidate : socket.m_IoContexts)
        if (candidate->Operation() == IoOperation::Free)
        {
            context = candidate.get();
            break;
        }
    if (!context)
        context = socket.m_IoContexts
                      .emplace_back(std::make_unique<CIoContext>(socket, socket.m_InitialChunkSize, socket.m_GrowthSize))
                      .get();
    context->Reset(operation);
    return context;
}

CIoContext* CNetIpIoManager::AcquireIoContext(CSocketContext& socket, IoOperation operation)
{
    std::lock_guard lock(socket.m_Lock);
    return AcquireLocked(socket, operation);
}

bool CNetIpIoManager::PostReceive(CSocketContext& socket)
{
    std::lock_guard lock(socket.m_Lock);
    if (!AddReceiveLocked(socket))
        return false;
    // If arming fails, the receive just queued at the back is freed and removed, so no receive
    // stays queued without a readiness to serve it.
    if (!ArmLocked(socket))
    {
        socket.m_PostedReceives.back()->SetFree();
        socket.m_PostedReceives.pop_back();
        return false;
    }
    return true;
}

bool CNetIpIoManager::AddReceiveLocked(CSocketContext& socket)
{
    if (socket.m_Socket == INVALID_SOCKET)
        return false;
    CIoContext* context = AcquireLocked(socket, IoOperation::Receive);
    // A receive buffer must hold kReceiveCapacity; if it cannot grow, the context is freed at
    // once.
    if (FAILED(context->m_Buffer.EnsureCapacity(CIoContext::kReceiveCapacity)))
    {
        context->SetFree();
        return false;
    }
    socket.m_PostedReceives.push_back(context);
    return true;
}

bool CNetIpIoManager::ArmLocked(CSocketContext& socket)
{
    // Arming is skipped when the socket is already armed, when a waiter reads it itself, or when
    // no receive is queued, since a worker would then have nowhere to put the datagram.
    if (socket.m_Armed || socket.m_WaiterReceives || socket.m_PostedReceives.empty())
        return true;
    socket.m_Armed = m_Port.Arm(socket.m_Socket, socket.m_Key);
    return socket.m_Armed;
}

SocketHandle CNetIpIoManager::BeginWaiterReceive(CSocketContext& socket)
{
    std::lock_guard lock(socket.m_Lock);
    if (socket.m_Socket == INVALID_SOCKET || socket.m_PostedReceives.empty())
        return INVALID_SOCKET;
    // A worker that has the readiness already still takes its datagram and hands it over.
    if (socket.m_Armed && !m_Port.Disarm(socket.m_Socket, socket.m_Key))
        return INVALID_SOCKET;
    socket.m_Armed = false;
    // While this is set, ArmLocked does nothing, so only the waiter reads the socket.
    socket.m_WaiterReceives = true;
    return socket.m_Socket;
}

CIoContext* CNetIpIoManager::ReceiveForWaiter(CSocketContext& socket, SocketHandle& descriptor, bool& truncated)
{
    std::lock_guard lock(socket.m_Lock);
    CIoContext* context = ReceiveLocked(socket, truncated);
    // Once the socket is closed or the last queued receive has been used, waiter mode ends and an
    // invalid descriptor tells the caller to stop reading.
    if (socket.m_Socket == INVALID_SOCKET || socket.m_PostedReceives.empty())
    {
        socket.m_WaiterReceives = false;
        ArmLocked(socket);
        descriptor = INVALID_SOCKET;
    }
    return context;
}

void CNetIpIoManager::EndWaiterReceive(CSocketContext& socket)
{
    std::lock_guard lock(socket.m_Lock);
    socket.m_WaiterReceives = false;
    // The socket is re-armed only when its workers are meant to keep receiving.
    if (socket.m_WorkersReceive && socket.m_Socket != INVALID_SOCKET)
        ArmLocked(socket);
}

void CNetIpIoManager::KeepWorkersReceiving(CSocketContext& socket)
{
    std::lock_guard lock(socket.m_Lock);
    socket.m_WorkersReceive = true;
    if (socket.m_Socket != INVALID_SOCKET)
        ArmLocked(socket);
}

uint32_t CNetIpIoManager::SendSerialized(CSocketContext& socket,
                                         const std::function<HRESULT(ZelSnmp::CZelSerializer&)>& write)
{
    CIoContext* context = AcquireIoContext(socket, IoOperation::Send);
    // A failure at any serializer step frees the context and is reported as
    // ERROR_INSUFFICIENT_BUFFER, whatever its cause.
    if (FAILED(context->m_Buffer.StartWriteTo()) || FAILED(write(context->m_Buffer)) ||
        FAILED(context->m_Buffer.EndWriteTo()))
    {
        context->SetFree();
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return SendContext(socket, *context);
}

uint32_t CNetIpIoManager::SendContext(CSocketContext& socket, CIoContext& context)
{
    context.m_SendByteCount = static_cast<uint32_t>(context.m_Buffer.GetDataSize());
    uint32_t result;
    if (!socket.m_Destination.IsSet())
        result = WSAEADDRNOTAVAIL;  // never the wildcard address, which would mean this machine
    else
    {
        // The socket lock is held across the send, so a concurrent close cannot swap the handle
        // out mid-send.
        std::lock_guard lock(socket.m_Lock);
        size_t sent = 0;
        result = socket.m_Socket == INVALID_SOCKET
                     ? kNotASocket
                     : UdpSocketSendTo(socket.m_Socket, context.m_Buffer.GetIovecs(),
                                       socket.m_Destination.SocketAddress(), sent);
        context.m_BytesTransferred = static_cast<uint32_t>(sent);
    }
    // A datagram send completes at once: its context is free again either way.
    context.m_Error = result;
    context.SetFree();
    return result;
}

bool CNetIpIoManager::SendBroadcastDatagram(const std::vector<uint8_t>& bytes, uint16_t port,
                                            const std::vector<const CLocalAdapter*>& adapters)
{
    // Sockets closed by earlier calls are collected first.
    CollectClosedSockets();
    if (adapters.empty())
        return false;
    std::vector<CSocketContext*> created;
    bool sent = false;
    for (const CLocalAdapter* adapter : adapters)
    {
        // Each adapter gets its own broadcast socket with a system-chosen source port; adapters
        // whose socket cannot be made are skipped.
        CSocketContext* socket = adapter ? CreateSocketContext(*adapter, 0, true) : nullptr;
        if (!socket)
            continue;
        created.push_back(socket);
        socket->m_Destination = adapter->m_TargetAddress;
        socket->m_Destination.SetPort(port);
        const uint32_t result = SendSerialized(*socket, [&bytes](ZelSnmp::CZelSerializer& buffer) {
            std::vector<uint8_t> copy = bytes;
            return buffer.SerializeByteArray(copy);
        });
        // True when the send on at least one adapter succeeded.
        sent = sent || result == 0;
    }
    // The sockets are closed only after every adapter has sent, and they are collected on a later
    // call.
    for (CSocketContext* socket : created)
        CloseSocket(*socket);
    return sent;
}

bool CNetIpIoManager::SendWakeOnLan(const std::vector<uint8_t>& mac, const std::vector<const CLocalAdapter*>* adapters)
{
    if (mac.empty())
        return false;
    std::vector<const CLocalAdapter*> refreshed;
    if (!adapters)
    {
        RefreshAdapters();
        refreshed = Adapters();
        adapters = &refreshed;
    }
    // Six 0xFF bytes, then the MAC repeated 16 times: a 6-byte MAC gives 6 + 96 = 102 bytes,
    // broadcast to port 7 from each adapter.
    std::vector<uint8_t> packet(6, 0xFF);
    packet.reserve(6 + 16 * mac.size());
    for (int i = 0; i < 16; ++i)
        packet.insert(packet.end(), mac.begin(), mac.end());
    return SendBroadcastDatagram(packet, 7, *adapters);
}

void CNetIpIoManager::CloseLocked(CSocketContext& socket, CloseKind kind)
{
    if (socket.m_Socket == INVALID_SOCKET)
        return;
    // The handle is dissociated before it is closed, so no further readiness arrives for it.
    if (m_Port.IsOpen())
        m_Port.Dissociate(socket.m_Socket);
    if (kind == CloseKind::Abortive)
        UdpSocketAbort(socket.m_Socket);
    else
        UdpSocketClose(socket.m_Socket);
    socket.m_Socket = INVALID_SOCKET;
    // Arming belonged to the closed handle, so the socket is marked unarmed.
    socket.m_Armed = false;
    // The waiting receives end as aborted, on a worker like any completion.
    for (CIoContext* context : socket.m_PostedReceives)
        if (!m_Port.Post(socket.m_Key, context, ERROR_OPERATION_ABORTED))
            context->SetFree();
    socket.m_PostedReceives.clear();
}

void CNetIpIoManager::CloseSocket(CSocketContext& socket)
{
    std::lock_guard lock(socket.m_Lock);
    CloseLocked(socket, CloseKind::Graceful);
}

void CNetIpIoManager::AbortSocket(CSocketContext& socket)
{
    std::lock_guard lock(socket.m_Lock);
    CloseLocked(socket, CloseKind::Abortive);
}

void CNetIpIoManager::CollectClosedSockets()
{
    std::lock_guard managerLock(m_Lock);
    // Every socket loses its free contexts, and a socket is removed only when it is closed and
    // none of its contexts is still in use, such as an aborted receive still on its way to a
    // worker.
    std::erase_if(m_SocketContexts, [](const std::shared_ptr<CSocketContext>& socket) {
        std::lock_guard socketLock(socket->m_Lock);
        const bool closed = socket->m_Socket == INVALID_SOCKET;
        // An answer handed over on a closed socket has nobody left to take it.
        if (closed)
            if (CIoContext* unclaimed = socket->TakeHandedOver())
                unclaimed->SetFree();
        std::erase_if(socket->m_IoContexts, [](const std::unique_ptr<CIoContext>& context) {
            return context->Operation() == IoOperation::Free;
        });
        return closed && socket->m_IoContexts.empty();
    });
}

size_t CNetIpIoManager::SocketContextCount()
{
    std::lock_guard managerLock(m_Lock);
    return m_SocketContexts.size();
}

// The base handling drops each datagram by freeing its context.
void CNetIpIoManager::OnDatagram(CSocketContext&, CIoContext& context, bool)
{
    context.SetFree();
}

std::shared_ptr<CSocketContext> CNetIpIoManager::FindSocketContext(uint64_t key)
{
    std::lock_guard managerLock(m_Lock);
    for (const auto& socket : m_SocketContexts)
        if (socket->m_Key == key)
            return socket;
    return nullptr;
}

void CNetIpIoManager::WorkerLoop()
{
    for (;;)
    {
        if (m_StopFlag)
            return;
        IoCompletion completion;
        if (!m_Port.Wait(completion))
            return;
        // The flag is checked again after the wait, so a wake-up posted by Stop ends the loop
        // whatever kind of completion it arrives as.
        if (m_StopFlag)
            return;
        switch (completion.kind)
        {
        case IoCompletion::Kind::WakeUp:
            return;
        case IoCompletion::Kind::Posted:
            // Only receives of a closed socket are posted: they end here.
            if (auto* context = static_cast<CIoContext*>(completion.record))
                context->SetFree();
            break;
        case IoCompletion::Kind::Readable:
            OnReadable(completion.key);
            break;
        }
    }
}

void CNetIpIoManager::OnReadable(uint64_t key)
{
    // An unknown key belongs to a socket already collected and is ignored; the shared_ptr keeps
    // the socket alive through the receive even if it is collected meanwhile.
    const std::shared_ptr<CSocketContext> socket = FindSocketContext(key);
    if (!socket)
        return;
    CIoContext* context = nullptr;
    bool truncated = false;
    {
        std::lock_guard lock(socket->m_Lock);
        context = ReceiveLocked(*socket, truncated);
    }
    // After this the context belongs to the derived class (handed over or freed): it may be
    // taken, freed and collected by another thread at once, so it is not touched again here.
    if (context)
        OnDatagram(*socket, *context, truncated);
}

CIoContext* CNetIpIoManager::ReceiveLocked(CSocketContext& socket, bool& truncated)
{
    // The readiness that led here disarmed the socket.
    socket.m_Armed = false;
    if (socket.m_Socket == INVALID_SOCKET)
        return nullptr;
    // Without a posted receive the datagram waits in the socket until the next one is posted.
    if (socket.m_PostedReceives.empty())
        return nullptr;
    CIoContext* context = socket.m_PostedReceives.front();
    socket.m_PostedReceives.pop_front();
    InetSocketAddress sender;
    size_t bytes = 0;
    const uint32_t result =
        UdpSocketReceiveFrom(socket.m_Socket, context->m_Buffer.GetIovecs(), sender, bytes, truncated);
    // A readiness without a datagram puts the receive back at the front and re-arms the socket.
    if (result == WSAEWOULDBLOCK)
    {
        socket.m_PostedReceives.push_front(context);
        ArmLocked(socket);
        return nullptr;
    }
    // With a receive waiting, the next datagram can go to another worker now. A failed receive
    // is given up, not replaced; a datagram's receive is replaced here, before the datagram is
    // handed on, so that the thread the hand-over wakes finds the socket's lock free and the
    // worker has nothing left to do but wait for the next completion.
    if (result != 0)
    {
        // The failed receive is freed and not replaced, so the queue is one receive shorter.
        ArmLocked(socket);
        context->m_Error = result;
        context->SetFree();
        return nullptr;
    }
    AddReceiveLocked(socket);
    ArmLocked(socket);
    context->m_BytesTransferred = static_cast<uint32_t>(bytes);
    // The data size is set to the bytes received, so readers of the buffer see only this datagram.
    context->m_Buffer.SetDataSize(static_cast<uint32_t>(bytes));
    context->m_PeerAddress = CZelIpAddress(sender);
    return context;
}

} // namespace ZelNetwork
