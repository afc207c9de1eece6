// The UDP transport of the query library: a pool of worker threads waiting on one I/O port,
// one UDP socket per conversation (a socket context) bound to a local adapter address,
// receives kept outstanding on it, sends from reusable I/O contexts whose buffers are
// serializing buffers, and the hand-over of each received datagram to a derived class, which
// gives it to the thread waiting for it. Also the raw broadcast services: one datagram to
// every adapter, and the Wake-on-LAN packet.
//
// Locks are taken in one order: the manager lock before a socket context lock.
#pragma once

#include "Event.h"
#include "UdpIo.h"
#include "ber/ZelSerialize.h"
#include "transport/ZelIpAddress.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZelNetwork {

enum class IoOperation : int32_t
{
    Free = 0,
    Receive = 6,
    ResponseReady = 7,
    ResponseTruncated = 8,
    Send = 9,
};

class CSocketContext;
class CNetIpIoManager;

// One operation on a socket: a receive waiting for a datagram, a received datagram on its way
// to the thread that waits for it, or a send. Reused once it is Free.
class CIoContext
{
public:
    static constexpr uint32_t kChunkSize = 16384;
    // What a receive offers: a datagram beyond this arrives truncated.
    static constexpr uint32_t kReceiveCapacity = 0xC000;

    CIoContext(CSocketContext& owner, uint32_t firstChunkSize, uint32_t nextChunkSize);

    IoOperation Operation() const { return m_Operation.load(std::memory_order_acquire); }
    void SetOperation(IoOperation operation) { m_Operation.store(operation, std::memory_order_release); }
    // Gives the context back for reuse; the owner of an operation calls it as its last step.
    void SetFree() { SetOperation(IoOperation::Free); }

    // After a receive: the datagram's bytes (at most kReceiveCapacity); the buffer's data size
    // is set to them, ready for StartReadFrom.
    ZelSnmp::CZelSerializingBuffer m_Buffer;
    CSocketContext* m_SocketContext;
    uint32_t m_SendByteCount = 0;
    uint32_t m_BytesTransferred = 0;
    uint32_t m_Error = 0;
    CZelIpAddress m_PeerAddress;  // the datagram's sender
    int32_t m_PeerAddressLength = sizeof(CZelIpAddress);

private:
    friend class CNetIpIoManager;
    void Reset(IoOperation operation);

    std::atomic<IoOperation> m_Operation{IoOperation::Free};
};

// One UDP socket bound to a local adapter address.
class CSocketContext
{
public:
    CSocketContext(CNetIpIoManager& manager, uint64_t key);
    ~CSocketContext();
    CSocketContext(const CSocketContext&) = delete;
    CSocketContext& operator=(const CSocketContext&) = delete;

    bool IsOpen();

    // The worker's side of the hand-over: puts the context into the slot, then sets the
    // event. A context that nobody took from the slot before is freed, so that a late answer
    // to an abandoned request does not hold its context for ever.
    void HandOver(CIoContext& context);
    // The waiting thread's side, after the event: the handed-over context (or nullptr); the
    // slot is empty afterwards.
    CIoContext* TakeHandedOver();

    CNetIpIoManager* m_Manager;
    CZelIpAddress m_Destination;  // where sends go; all zeros until set
    CZelIpAddress m_BindAddress;  // as the system reports it after binding
    SocketHandle m_FormerSocket = INVALID_SOCKET;
    // Set when a context is handed over; private to this socket context.
    CEvent m_NoticeEvent;
    uint32_t m_InitialChunkSize = CIoContext::kChunkSize;
    uint32_t m_GrowthSize = CIoContext::kChunkSize;

private:
    friend class CNetIpIoManager;

    std::mutex m_Lock;  // guards the socket handle and the lists below
    SocketHandle m_Socket = INVALID_SOCKET;
    std::vector<std::unique_ptr<CIoContext>> m_IoContexts;
    // Receives waiting for a datagram, oldest first; the socket is armed while there is one
    // (and no waiting thread receives itself).
    std::deque<CIoContext*> m_PostedReceives;
    bool m_Armed = false;
    // A thread that waits for a datagram receives it itself; the socket stays disarmed.
    bool m_WaiterReceives = false;
    // The workers receive on the socket whenever no thread waits on it.
    bool m_WorkersReceive = false;
    const uint64_t m_Key;
    std::atomic<CIoContext*> m_HandedOver{nullptr};
};

class CNetIpIoManager
{
public:
    static constexpr uint32_t MAX_WORKER_THREAD = 16;

    // Worker threads: 2 per processor, at most threadLimit (0: 16), never more than 16.
    explicit CNetIpIoManager(uint32_t threadLimit, IAdapterSource& adapterSource = SystemAdapterSource());
    // Stops the I/O layer: workers joined, every socket closed, everything freed.
    virtual ~CNetIpIoManager();
    CNetIpIoManager(const CNetIpIoManager&) = delete;
    CNetIpIoManager& operator=(const CNetIpIoManager&) = delete;

    // True when running (already or now). A failed start leaves the manager stopped.
    bool Start();
    // Wakes and joins every worker, then closes and frees every socket context and adapter.
    void Stop();
    bool IsStarted() const { return m_Started; }
    uint32_t WorkerThreadCount() const { return m_ThreadCount; }

    // The local adapter list; read and rebuilt by the thread that runs a command. Adapter
    // pointers stay valid until the next RefreshAdapters or Stop.
    bool RefreshAdapters();
    std::vector<const CLocalAdapter*> Adapters() const { return m_Adapters.AdapterPointers(); }
    std::vector<const CLocalAdapter*> ChooseAdapters(const CZelIpAddress& destination) const;

    // A UDP socket bound to the adapter's address (port 0: any), registered with the port.
    // For broadcast, IPv4 may send broadcasts and IPv6 joins ff02::1 on the adapter's
    // interface and multicasts through it. nullptr when the manager is not started, the
    // adapter's address is neither IPv4 nor IPv6, or a socket call fails.
    CSocketContext* CreateSocketContext(const CLocalAdapter& adapter, uint16_t port, bool broadcast);
    // A Free I/O context of the socket (or a new one), reset for the operation.
    CIoContext* AcquireIoContext(CSocketContext& socket, IoOperation operation);
    // Leaves one more receive waiting on the socket; false when the socket is closed.
    bool PostReceive(CSocketContext& socket);
    // Serializes the message (anything with Serialize(CZelSerializer&)) into a Send context and
    // sends it to the socket's destination: 0, 122 when it does not serialize, or the
    // socket error code.
    template <class TMessage>
    uint32_t SendMessage(CSocketContext& socket, TMessage& message)
    {
        return SendSerialized(socket, [&message](ZelSnmp::CZelSerializer& buffer) { return message.Serialize(buffer); });
    }
    uint32_t SendSerialized(CSocketContext& socket, const std::function<HRESULT(ZelSnmp::CZelSerializer&)>& write);

    // One datagram per adapter, from a socket bound to the adapter's address to its target
    // (directed broadcast or ff02::1) at port: the byte array as the serializing buffer writes
    // it (a 4-byte count, then the bytes). True when at least one send went out.
    bool SendBroadcastDatagram(const std::vector<uint8_t>& bytes, uint16_t port,
                               const std::vector<const CLocalAdapter*>& adapters);
    // 6 bytes 0xFF and the MAC 16 times, to port 7 of every adapter (the given ones, or the
    // refreshed list when adapters is nullptr). False for an empty MAC.
    bool SendWakeOnLan(const std::vector<uint8_t>& mac, const std::vector<const CLocalAdapter*>* adapters);

    // Close only: waiting receives complete as aborted on a worker, after which
    // CollectClosedSockets can free the context.
    void CloseSocket(CSocketContext& socket);
    // Shut both ways, linger 0, close.
    void AbortSocket(CSocketContext& socket);
    // Frees every Free I/O context, and every closed socket context without one in use.
    void CollectClosedSockets();
    size_t SocketContextCount();

protected:
    // A thread about to wait for a datagram on the socket receives it itself: from now until
    // EndWaiterReceive the socket's readiness goes to that thread, not to the workers, so that
    // a datagram wakes one thread instead of a worker and then the waiting one. Returns the
    // descriptor to wait on, or INVALID_SOCKET when the workers keep receiving (the socket is
    // closed or has no receive posted).
    SocketHandle BeginWaiterReceive(CSocketContext& socket);
    // The waiting thread's receive, made when the descriptor is readable: the context of the
    // datagram, taken and replaced as a worker takes it (the caller hands it to OnDatagram or
    // keeps it as its own), or nullptr when there was none or the receive failed. When the
    // socket can no longer be received from (closed, no receive left), the receiving goes back
    // to the workers and descriptor becomes INVALID_SOCKET.
    CIoContext* ReceiveForWaiter(CSocketContext& socket, SocketHandle& descriptor, bool& truncated);
    // The waiting thread's turn ends. The socket is armed for the workers again only when they
    // have been asked to receive on it (KeepWorkersReceiving); otherwise a datagram that comes
    // later (a late answer nobody waits for) stays in the socket for the next waiting thread.
    void EndWaiterReceive(CSocketContext& socket);
    // Datagrams on the socket are for the workers too (answers that nobody waits for, such as
    // those of an asynchronous walk): from now on the socket is armed for them whenever no
    // thread waits on it.
    void KeepWorkersReceiving(CSocketContext& socket);

    // Called on a worker thread for each datagram a receive took (truncated: it was longer
    // than kReceiveCapacity). The derived class either hands the context over
    // (CSocketContext::HandOver, with operation ResponseReady or ResponseTruncated) or frees
    // it (SetFree); either way the base never touches the context again. The receive that
    // took the datagram has been replaced before.
    // The base class drops every datagram.
    virtual void OnDatagram(CSocketContext& socket, CIoContext& context, bool truncated);

private:
    enum class CloseKind
    {
        Graceful,
        Abortive,
    };

    void WorkerLoop();
    void OnReadable(uint64_t key);
    // Takes the datagram waiting in the socket into the oldest posted receive and posts a new
    // one: the context, or nullptr when there was none, no receive was posted, or the receive
    // failed (it is given up, not replaced). Leaves the socket armed for the next datagram.
    CIoContext* ReceiveLocked(CSocketContext& socket, bool& truncated);
    std::shared_ptr<CSocketContext> FindSocketContext(uint64_t key);
    // With the socket context's lock held.
    CIoContext* AcquireLocked(CSocketContext& socket, IoOperation operation);
    // One more receive in the socket's list, not armed yet; false when the socket is closed or
    // the receive's buffer could not be made.
    bool AddReceiveLocked(CSocketContext& socket);
    // Arms the socket when a receive waits, it is not armed yet and no waiting thread receives
    // itself; false only when arming failed.
    bool ArmLocked(CSocketContext& socket);
    void CloseLocked(CSocketContext& socket, CloseKind kind);
    uint32_t SendContext(CSocketContext& socket, CIoContext& context);

    std::atomic<bool> m_Started{false};
    // Tells the workers to leave; private to this manager.
    std::atomic<bool> m_StopFlag{false};
    CLocalAdapterList m_Adapters;
    std::mutex m_Lock;  // the manager lock: guards the socket context list
    std::vector<std::shared_ptr<CSocketContext>> m_SocketContexts;
    uint64_t m_NextKey = 1;
    CIoPort m_Port;
    uint32_t m_ThreadCount;
    std::vector<std::thread> m_Workers;
};

} // namespace ZelNetwork
