/*
 * Wraps UDP socket calls so they take the transport's address value and return its error numbers,
 * and builds a completion port on epoll. Sockets join the epoll set with no events under a caller
 * key and are armed one-shot, so each readiness reaches one worker and then waits for the next
 * Arm. Posted completions go into a mutex-guarded queue and are counted by a semaphore eventfd,
 * which sits in the same set under kPostedKey. Create must precede the other port calls.
 */
#include "UdpIo.h"

#include "SystemSocketAddress.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The epoll key of the posted-completion counter; socket keys are never this.
constexpr uint64_t kPostedKey = ~uint64_t{0};

} // namespace

// Errno 0 gives 0. Any errno not listed gives 10022, the same code as EINVAL.
uint32_t SocketErrorFromErrno(int error)
{
    switch (error)
    {
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTONOSUPPORT:
        return 10043;
    case EOPNOTSUPP:
        return 10045;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ECONNRESET:
    case ECONNREFUSED:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case ENOTCONN:
        return 10057;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    default:
        return 10022;
    }
}

uint32_t UdpSocketOpen(uint16_t family, SocketHandle& socket)
{
    // Set first so that every failure leaves INVALID_SOCKET.
    socket = INVALID_SOCKET;
    const int systemFamily = family == ADDRESS_FAMILY_INET ? AF_INET : family == ADDRESS_FAMILY_INET6 ? AF_INET6 : -1;
    if (systemFamily < 0)
        return WSAEAFNOSUPPORT;
    const int handle = ::socket(systemFamily, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle < 0)
        return SocketErrorFromErrno(errno);
    if (systemFamily == AF_INET6)
    {
        // An IPv6 socket carries IPv6 only; IPv4 has sockets of its own.
        const int on = 1;
        ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    socket = handle;
    return 0;
}

uint32_t UdpSocketBind(SocketHandle socket, const InetSocketAddress& address)
{
    sockaddr_storage system;
    socklen_t length;
    if (!ToSystemAddress(address, system, length))
        return WSAEAFNOSUPPORT;
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&system), length) == 0 ? 0 : SocketErrorFromErrno(errno);
}

uint32_t UdpSocketGetName(SocketHandle socket, InetSocketAddress& address)
{
    sockaddr_storage system;
    socklen_t length = sizeof system;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&system), &length) != 0)
    {
        // Zeroed so that a failure leaves no stale bytes in the address.
        std::memset(&address, 0, sizeof address);
        return SocketErrorFromErrno(errno);
    }
    return FromSystemAddress(reinterpret_cast<const sockaddr*>(&system), length, address) ? 0 : WSAEAFNOSUPPORT;
}

uint32_t UdpSocketEnableBroadcast(SocketHandle socket, const InetSocketAddress& localAddress)
{
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return SocketErrorFromErrno(errno);
    in_addr local;
    // Reads four bytes at INET4_ADDRESS_OFFSET, so localAddress must be an IPv4 value.
    std::memcpy(&local, localAddress.data + INET4_ADDRESS_OFFSET, 4);
    if (::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0)
        return SocketErrorFromErrno(errno);
    return 0;
}

uint32_t UdpSocketJoinGroup(SocketHandle socket, const InetSocketAddress& group, uint32_t interfaceIndex)
{
    ipv6_mreq membership;
    // Reads sixteen bytes at INET6_ADDRESS_OFFSET, so group must be an IPv6 value.
    std::memcpy(&membership.ipv6mr_multiaddr, group.data + INET6_ADDRESS_OFFSET, 16);
    membership.ipv6mr_interface = interfaceIndex;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return SocketErrorFromErrno(errno);
    const unsigned int index = interfaceIndex;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index) != 0)
        return SocketErrorFromErrno(errno);
    return 0;
}

uint32_t UdpSocketSendTo(SocketHandle socket, std::span<const iovec> buffers, const InetSocketAddress& destination,
                         size_t& bytesSent)
{
    bytesSent = 0;
    sockaddr_storage system;
    socklen_t length;
    if (!ToSystemAddress(destination, system, length))
        return WSAEAFNOSUPPORT;
    msghdr message{};
    message.msg_name = &system;
    message.msg_namelen = length;
    message.msg_iov = const_cast<iovec*>(buffers.data());
    message.msg_iovlen = buffers.size();
    // MSG_NOSIGNAL keeps the send from raising SIGPIPE. A call interrupted by a signal is repeated
    // rather than reported as 10004.
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return SocketErrorFromErrno(errno);
    bytesSent = static_cast<size_t>(sent);
    return 0;
}

uint32_t UdpSocketReceiveFrom(SocketHandle socket, std::span<const iovec> buffers, InetSocketAddress& sender,
                              size_t& bytes, bool& truncated)
{
    bytes = 0;
    truncated = false;
    sockaddr_storage system;
    msghdr message{};
    message.msg_name = &system;
    message.msg_namelen = sizeof system;
    message.msg_iov = const_cast<iovec*>(buffers.data());
    message.msg_iovlen = buffers.size();
    // MSG_DONTWAIT makes this one call non-blocking whatever the socket's mode, so an empty queue
    // gives EAGAIN and then WSAEWOULDBLOCK.
    ssize_t received;
    do
        received = ::recvmsg(socket, &message, MSG_DONTWAIT);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return SocketErrorFromErrno(errno);
    bytes = static_cast<size_t>(received);
    // MSG_TRUNC marks a datagram longer than the buffers; the rest of that datagram is lost.
    truncated = (message.msg_flags & MSG_TRUNC) != 0;
    // An unknown sender family leaves sender zeroed while the call still returns 0.
    FromSystemAddress(reinterpret_cast<const sockaddr*>(&system), message.msg_namelen, sender);
    return 0;
}

void UdpSocketAbort(SocketHandle socket)
{
    ::shutdown(socket, SHUT_RDWR);
    const linger immediate{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
    ::close(socket);
}

void UdpSocketClose(SocketHandle socket)
{
    ::close(socket);
}

CIoPort::~CIoPort()
{
    Close();
}

bool CIoPort::Create()
{
    // Closing first lets Create run again without keeping the old descriptors open.
    Close();
    m_Epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // EFD_SEMAPHORE makes each read take exactly 1, so three posts allow three reads. EFD_NONBLOCK
    // makes a read on a zero counter fail at once.
    m_Posted = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kPostedKey;
    if (m_Epoll < 0 || m_Posted < 0 || ::epoll_ctl(m_Epoll, EPOLL_CTL_ADD, m_Posted, &event) != 0)
    {
        Close();
        return false;
    }
    return true;
}

void CIoPort::Close()
{
    if (m_Epoll >= 0)
        ::close(m_Epoll);
    if (m_Posted >= 0)
        ::close(m_Posted);
    // Back to -1 so that IsOpen, Post and a second Close all see a closed port.
    m_Epoll = m_Posted = -1;
    std::lock_guard lock(m_Lock);
    m_Queue.clear();
}

bool CIoPort::Associate(SocketHandle socket, uint64_t key)
{
    epoll_event event{};
    event.events = 0;  // quiet until armed
    event.data.u64 = key;
    // Key 0 is refused. kPostedKey is refused too, because Wait reads events under that key as
    // posted completions.
    return key != 0 && key != kPostedKey && ::epoll_ctl(m_Epoll, EPOLL_CTL_ADD, socket, &event) == 0;
}

bool CIoPort::Arm(SocketHandle socket, uint64_t key)
{
    epoll_event event{};
    // EPOLLONESHOT disables the entry after its first event. The key is given again because
    // EPOLL_CTL_MOD replaces the whole entry.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = key;
    return ::epoll_ctl(m_Epoll, EPOLL_CTL_MOD, socket, &event) == 0;
}

bool CIoPort::Disarm(SocketHandle socket, uint64_t key)
{
    epoll_event event{};
    event.events = 0;
    event.data.u64 = key;
    return ::epoll_ctl(m_Epoll, EPOLL_CTL_MOD, socket, &event) == 0;
}

bool CIoPort::Dissociate(SocketHandle socket)
{
    return ::epoll_ctl(m_Epoll, EPOLL_CTL_DEL, socket, nullptr) == 0;
}

bool CIoPort::Post(uint64_t key, void* record, uint32_t error)
{
    if (m_Posted < 0)
        return false;
    IoCompletion completion;
    // Key 0 with a record is still Posted; only key 0 with no record is a wake-up.
    completion.kind = key == 0 && !record ? IoCompletion::Kind::WakeUp : IoCompletion::Kind::Posted;
    completion.key = key;
    completion.record = record;
    completion.error = error;
    {
        // Queued before the counter rises, so a worker woken by the write finds the entry.
        std::lock_guard lock(m_Lock);
        m_Queue.push_back(completion);
    }
    const uint64_t one = 1;
    // The eventfd stays readable while its counter is above 0, so several posts can wake several
    // workers.
    return ::write(m_Posted, &one, sizeof one) == sizeof one;
}

bool CIoPort::Wait(IoCompletion& completion)
{
    for (;;)
    {
        epoll_event event;
        // Takes one event per call. With no timeout, a return of 0 only loops.
        const int count = ::epoll_wait(m_Epoll, &event, 1, -1);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            continue;
        if (event.data.u64 != kPostedKey)
        {
            // Readable carries no record and no error. The socket stays quiet until it is armed
            // again.
            completion = IoCompletion{IoCompletion::Kind::Readable, event.data.u64, nullptr, 0};
            return true;
        }
        // Several workers may wake for one posted completion; the counter gives it to one.
        uint64_t one;
        // A failed read means another worker took this count, so this worker goes back to waiting.
        if (::read(m_Posted, &one, sizeof one) != sizeof one)
            continue;
        std::lock_guard lock(m_Lock);
        if (m_Queue.empty())
            continue;
        completion = m_Queue.front();
        m_Queue.pop_front();
        return true;
    }
}
