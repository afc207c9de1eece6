// Completion-port style UDP I/O on this system: a port on which worker threads wait for
// completions (an epoll instance plus a queue of posted completions), and the UDP socket calls
// of the transport, which speak the transport's address value and report socket errors in the
// transport's numbering (10035 would block, 10049 address not available, ...).
#pragma once

#include "NetAddress.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <sys/uio.h>

using SocketHandle = int;
constexpr SocketHandle INVALID_SOCKET = -1;

// Socket error codes in the transport's numbering.
constexpr uint32_t WSAEWOULDBLOCK = 10035;
constexpr uint32_t WSAEMSGSIZE = 10040;
constexpr uint32_t WSAEAFNOSUPPORT = 10047;
constexpr uint32_t WSAEADDRNOTAVAIL = 10049;

// The transport's code for a socket call's errno.
uint32_t SocketErrorFromErrno(int error);

// A UDP socket of the given address family (2 or 23); 0 or a socket error code.
uint32_t UdpSocketOpen(uint16_t family, SocketHandle& socket);
uint32_t UdpSocketBind(SocketHandle socket, const InetSocketAddress& address);
uint32_t UdpSocketGetName(SocketHandle socket, InetSocketAddress& address);
// IPv4: broadcasts allowed, multicasts leave through the interface of localAddress.
uint32_t UdpSocketEnableBroadcast(SocketHandle socket, const InetSocketAddress& localAddress);
// IPv6: joins group on the interface and sends multicasts through that interface.
uint32_t UdpSocketJoinGroup(SocketHandle socket, const InetSocketAddress& group, uint32_t interfaceIndex);
// Sends one datagram gathered from the buffers; 0 or a socket error code.
uint32_t UdpSocketSendTo(SocketHandle socket, std::span<const iovec> buffers, const InetSocketAddress& destination,
                         size_t& bytesSent);
// Takes one waiting datagram into the buffers without blocking: 0 with bytes, sender and
// truncated (the datagram was longer than the buffers; bytes is what they hold),
// WSAEWOULDBLOCK when none is waiting, or another socket error code.
uint32_t UdpSocketReceiveFrom(SocketHandle socket, std::span<const iovec> buffers, InetSocketAddress& sender,
                              size_t& bytes, bool& truncated);
// Abortive close: both directions shut, linger on with time 0, closed.
void UdpSocketAbort(SocketHandle socket);
void UdpSocketClose(SocketHandle socket);

struct IoCompletion
{
    enum class Kind
    {
        WakeUp,    // posted with no key: a worker is told to look at the stop flag
        Posted,    // a completion posted with a key and an I/O record
        Readable,  // a socket associated with the key has a datagram waiting
    };
    Kind kind = Kind::WakeUp;
    uint64_t key = 0;
    void* record = nullptr;
    uint32_t error = 0;
};

class CIoPort
{
public:
    CIoPort() = default;
    ~CIoPort();
    CIoPort(const CIoPort&) = delete;
    CIoPort& operator=(const CIoPort&) = delete;

    bool Create();
    void Close();
    bool IsOpen() const { return m_Epoll >= 0; }

    // A socket's readiness reaches the port under key (never 0), once per Arm: after a
    // Readable completion the socket stays quiet until it is armed again.
    bool Associate(SocketHandle socket, uint64_t key);
    bool Arm(SocketHandle socket, uint64_t key);
    // Takes back an Arm whose readiness has not come yet.
    bool Disarm(SocketHandle socket, uint64_t key);
    bool Dissociate(SocketHandle socket);

    // Queues a completion for one waiting worker; key 0 with no record is a wake-up.
    bool Post(uint64_t key, void* record, uint32_t error);
    // Waits without time limit for the next completion; false when the port failed.
    bool Wait(IoCompletion& completion);

private:
    int m_Epoll = -1;
    int m_Posted = -1;  // eventfd counting the queued completions
    std::mutex m_Lock;
    std::deque<IoCompletion> m_Queue;
};
