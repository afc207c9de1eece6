// The UDP I/O manager over loopback: start and stop, sockets bound to (made-up) adapters,
// receives kept outstanding, hand-over of datagrams, truncation, closing and collecting.
#include "transport/ZelNetIO.h"

#include "SystemCodes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <set>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ZelNetwork;

namespace {

// Loopback addresses presented as one wired adapter, so that sockets stay on this machine.
class CLoopbackAdapters : public IAdapterSource
{
public:
    // Clears the output first, so each refresh reports the same single adapter instead of adding
    // copies. The adapter is marked as Ethernet and up, and carries both loopback addresses.
    // Returning 0 reports success.
    uint32_t GetAdaptersAddresses(std::vector<AdapterAddresses>& adapters) override
    {
        adapters.clear();
        AdapterAddresses& adapter = adapters.emplace_back();
        adapter.friendlyName = "lo";
        adapter.description = "loopback as a test adapter";
        adapter.interfaceType = IF_TYPE_ETHERNET_CSMACD;
        adapter.operStatusUp = true;
        adapter.ipv6InterfaceIndex = 1;
        // The prefix lengths are 8 for the IPv4 loopback block and 128 for the single IPv6
        // loopback host; both fit the one-byte field they are cast into below.
        for (const auto& [text, prefix] : {std::pair{"127.0.0.1", 8}, std::pair{"::1", 128}})
        {
            AdapterUnicastAddress unicast{};
            StringToInetAddress(text, unicast.address);
            unicast.onLinkPrefixLength = static_cast<uint8_t>(prefix);
            adapter.unicastAddresses.push_back(unicast);
        }
        return 0;
    }
};

// A message that writes fixed bytes, or fails to.
struct CBytesMessage
{
    std::vector<uint8_t> m_Bytes;
    bool m_Fail = false;
    // When m_Fail is set it fails before writing anything; the send test expects SendMessage to
    // turn this failure into ERROR_INSUFFICIENT_BUFFER.
    HRESULT Serialize(ZelSnmp::CZelSerializer& serializer)
    {
        if (m_Fail)
            return E_OUTOFMEMORY;
        return serializer.WriteBytes(m_Bytes.data(), static_cast<int>(m_Bytes.size()));
    }
};

// Hands every datagram over to the waiting thread, as the SNMP manager does; can hold the
// worker inside the hook until released.
class CTestManager : public CNetIpIoManager
{
public:
    // The thread count is passed straight to the base as its limit; the base then reads adapters
    // from m_Source.
    explicit CTestManager(uint32_t threads) : CNetIpIoManager(threads, m_Source) {}
    // Release comes before Stop so that no worker is left blocked inside OnDatagram while the
    // manager shuts down.
    ~CTestManager() override
    {
        Release();
        Stop();
    }

    // From now on every worker that enters OnDatagram waits there until Release.
    void HoldWorkers()
    {
        std::lock_guard lock(m_Mutex);
        m_Hold = true;
    }
    // notify_all wakes held workers, which then re-check m_Hold under the mutex.
    void Release()
    {
        std::lock_guard lock(m_Mutex);
        m_Hold = false;
        m_Changed.notify_all();
    }
    // Waits (bounded) until count workers are inside the hook at once.
    bool WaitForHeld(int count)
    {
        std::unique_lock lock(m_Mutex);
        // The predicate is checked under the mutex, so wakeups that change nothing are ignored.
        // The call returns false if fewer than count workers are inside after 20 seconds.
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Inside >= count; });
    }
    // Same bounded wait, on the running total of datagrams that have left the hook.
    bool WaitForHandled(int count)
    {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Handled >= count; });
    }
    // The peak of m_Inside seen so far; a value of 2 shows two datagrams were being handled in
    // parallel.
    int MostInsideAtOnce()
    {
        std::lock_guard lock(m_Mutex);
        return m_MostInside;
    }

    // Refreshes the manager's adapter list first, so the pointer is current even after a Stop
    // emptied it. It returns the first adapter whose unicast address has the requested family, or
    // nullptr if there is none.
    const CLocalAdapter* AdapterOf(uint16_t family)
    {
        RefreshAdapters();
        for (const CLocalAdapter* adapter : Adapters())
            if (adapter->m_UnicastAddress.Family() == family)
                return adapter;
        return nullptr;
    }

protected:
    // Counts the worker in and records the peak, then notifies so WaitForHeld can see the new
    // count. The worker then blocks while m_Hold is set. After that it counts itself out and as
    // handled.
    void OnDatagram(CSocketContext& socket, CIoContext& context, bool truncated) override
    {
        std::unique_lock lock(m_Mutex);
        ++m_Inside;
        m_MostInside = std::max(m_MostInside, m_Inside);
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return !m_Hold; });
        --m_Inside;
        ++m_Handled;
        m_Changed.notify_all();
        // The test mutex is dropped before the hand-over, so handing the datagram to the socket
        // does not run under the lock the held workers wait on.
        lock.unlock();
        // The truncated flag picks which finished state the waiting thread sees.
        context.SetOperation(truncated ? IoOperation::ResponseTruncated : IoOperation::ResponseReady);
        socket.HandOver(context);
    }

private:
    // The adapter source handed to the base class.
    CLoopbackAdapters m_Source;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Set by HoldWorkers, cleared by Release; all these fields are guarded by m_Mutex.
    bool m_Hold = false;
    int m_Inside = 0;
    int m_MostInside = 0;
    int m_Handled = 0;
};

// A plain UDP socket on loopback: the other side of a conversation.
class CPeer
{
public:
    // Binds to loopback port 0 so the system picks a free port, then reads that port back with
    // getsockname. The 10-second receive timeout keeps Receive from hanging a test.
    explicit CPeer(int family = AF_INET) : m_Family(family)
    {
        m_Socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        timeval wait{10, 0};
        ::setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_storage address{};
        socklen_t length = Loopback(address, 0);
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), length);
        // getsockname treats the length as in/out, so it must be reset to the full buffer size
        // after bind used the shorter family length.
        length = sizeof address;
        ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                         : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    }
    ~CPeer() { ::close(m_Socket); }

    // The peer's loopback address in its own family, with the port chosen at bind.
    CZelIpAddress Address() const
    {
        InetSocketAddress raw;
        StringToInetAddress(m_Family == AF_INET ? "127.0.0.1" : "::1", raw);
        CZelIpAddress address(raw);
        address.SetPort(m_Port);
        return address;
    }
    // The next datagram and the port it came from (empty after 10 s of silence).
    std::vector<uint8_t> Receive(uint16_t* fromPort = nullptr)
    {
        // 70000 bytes is more than any UDP payload, so the peer itself never truncates what it
        // receives.
        std::vector<uint8_t> data(70000);
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(m_Socket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A timeout makes recvfrom return -1, which becomes an empty vector rather than a negative
        // size.
        data.resize(got > 0 ? static_cast<size_t>(got) : 0);
        if (fromPort)
            *fromPort = ntohs(m_Family == AF_INET ? reinterpret_cast<sockaddr_in&>(from).sin_port
                                                  : reinterpret_cast<sockaddr_in6&>(from).sin6_port);
        return data;
    }
    // Only the port of the target is used; the packet always goes to the loopback address of the
    // peer's own family. The ASSERT fails the test unless the whole datagram is accepted.
    void SendTo(const CZelIpAddress& to, const std::vector<uint8_t>& data)
    {
        sockaddr_storage address{};
        const socklen_t length = Loopback(address, to.Port());
        ASSERT_EQ(::sendto(m_Socket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address), length),
                  static_cast<ssize_t>(data.size()));
    }

private:
    // Fills address as the loopback address of m_Family with the port in network order. It returns
    // the matching structure length for bind and sendto.
    socklen_t Loopback(sockaddr_storage& address, uint16_t port) const
    {
        if (m_Family == AF_INET)
        {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            v4.sin_port = htons(port);
            return sizeof v4;
        }
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(port);
        return sizeof v6;
    }

    int m_Family;
    int m_Socket;
    // Kept in host byte order.
    uint16_t m_Port = 0;
};

// Makes a recognisable pattern that wraps modulo 256. With seed 3 it gives 3, 10, 17, …, so
// different datagrams and byte offsets can be told apart.
std::vector<uint8_t> Bytes(size_t count, uint8_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Waits for the socket's event and takes what was handed over.
CIoContext* TakeAnswer(CSocketContext& socket)
{
    // Waits up to 20000 ms and gives nullptr on timeout.
    if (socket.m_NoticeEvent.Wait(20000) != WAIT_OBJECT_0)
        return nullptr;
    // The event is reset before the slot is emptied, so a hand-over that comes after this point
    // sets it again.
    socket.m_NoticeEvent.Reset();
    return socket.TakeHandedOver();
}

} // namespace

TEST(NetIpIoManager, WorkerThreadCountFollowsProcessorsAndLimits)
{
    CLoopbackAdapters source;
    // hardware_concurrency may report 0, so at least one processor is assumed.
    const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    // The limit is capped at twice the processor count. A limit of 0 and an oversized limit of 100
    // both end up at a ceiling of 16. With 4 processors: limit 5 gives min(8, 5) = 5, and limit
    // 100 gives min(8, 16) = 8.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {5, std::min(2 * processors, 5u)},
        {1, 1},
        {0, std::min(2 * processors, 16u)},
        {100, std::min(2 * processors, 16u)},
    };
    for (const auto& [limit, expected] : cases)
        EXPECT_EQ(CNetIpIoManager(limit, source).WorkerThreadCount(), expected) << limit;
}

TEST(NetIpIoManager, StopWithoutStartAndRepeatedCycles)
{
    CTestManager manager(4);
    manager.Stop();  // never started: only cleans up
    EXPECT_FALSE(manager.IsStarted());
    const CLocalAdapter* adapter = manager.AdapterOf(ADDRESS_FAMILY_INET);
    ASSERT_NE(adapter, nullptr);
    // Before Start the manager refuses to create sockets, so nullptr is expected.
    EXPECT_EQ(manager.CreateSocketContext(*adapter, 0, false), nullptr);  // no port before Start

    for (int cycle = 0; cycle < 5; ++cycle)
    {
        ASSERT_TRUE(manager.Start());
        EXPECT_TRUE(manager.Start());  // already started
        // Stop empties the adapter list, so the adapter from the previous cycle must not be
        // reused; it is fetched again.
        adapter = manager.AdapterOf(ADDRESS_FAMILY_INET);
        ASSERT_NE(adapter, nullptr);
        CSocketContext* socket = manager.CreateSocketContext(*adapter, 0, false);
        ASSERT_NE(socket, nullptr);
        ASSERT_TRUE(manager.PostReceive(*socket));
        ASSERT_TRUE(manager.PostReceive(*socket));
        // Each cycle's new port and workers carry a datagram.
        CPeer peer;
        socket->m_Destination = peer.Address();
        // Seeding by cycle gives each cycle different bytes, so data left over from an earlier
        // cycle would not match.
        CBytesMessage hello{Bytes(20, static_cast<uint8_t>(cycle))};
        ASSERT_EQ(manager.SendMessage(*socket, hello), 0u);
        uint16_t from = 0;
        EXPECT_EQ(peer.Receive(&from), hello.m_Bytes);
        peer.SendTo(socket->m_BindAddress, {1, 2, 3});
        CIoContext* answer = TakeAnswer(*socket);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_BytesTransferred, 3u);
        // SetFree gives the context back for reuse.
        answer->SetFree();
        // Stop with receives still posted on an open socket frees everything.
        manager.Stop();
        EXPECT_FALSE(manager.IsStarted());
        EXPECT_EQ(manager.SocketContextCount(), 0u);
        EXPECT_TRUE(manager.Adapters().empty());
    }
}

TEST(NetIpIoManager, RoundTripOverIpv4AndIpv6)
{
    CTestManager manager(2);
    ASSERT_TRUE(manager.Start());
    for (const auto& [family, systemFamily] : {std::pair{ADDRESS_FAMILY_INET, AF_INET}, std::pair{ADDRESS_FAMILY_INET6, AF_INET6}})
    {
        SCOPED_TRACE(family);
        const CLocalAdapter* adapter = manager.AdapterOf(family);
        ASSERT_NE(adapter, nullptr);
        CSocketContext* socket = manager.CreateSocketContext(*adapter, 0, false);
        ASSERT_NE(socket, nullptr);
        // Binding to port 0 must yield the adapter's own address with a port the system chose.
        EXPECT_TRUE(socket->m_BindAddress.IsSameAddress(adapter->m_UnicastAddress));
        EXPECT_NE(socket->m_BindAddress.Port(), 0);
        EXPECT_FALSE(socket->m_Destination.IsSet());
        ASSERT_TRUE(manager.PostReceive(*socket));
        ASSERT_TRUE(manager.PostReceive(*socket));

        CPeer peer(systemFamily);
        socket->m_Destination = peer.Address();
        // Larger than one 16 KiB chunk: the send gathers several chunks.
        CBytesMessage request{Bytes(40000, 3)};
        ASSERT_EQ(manager.SendMessage(*socket, request), 0u);
        uint16_t from = 0;
        EXPECT_EQ(peer.Receive(&from), request.m_Bytes);
        // The peer must see the datagram coming from the socket's bound port.
        EXPECT_EQ(from, socket->m_BindAddress.Port());

        // 33000 bytes must arrive whole, so the receive capacity is at least that large.
        const std::vector<uint8_t> reply = Bytes(33000, 9);
        peer.SendTo(socket->m_BindAddress, reply);
        CIoContext* answer = TakeAnswer(*socket);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->Operation(), IoOperation::ResponseReady);
        EXPECT_EQ(answer->m_SocketContext, socket);
        // The sender's address as recorded on receive must equal the peer's loopback address and
        // port.
        EXPECT_TRUE(answer->m_PeerAddress == peer.Address());
        EXPECT_EQ(answer->m_Buffer.CopyData(), reply);
        answer->SetFree();
        // Each family's socket is closed before the next one is made.
        manager.CloseSocket(*socket);
    }
}

TEST(NetIpIoManager, LongDatagramArrivesTruncated)
{
    CTestManager manager(2);
    ASSERT_TRUE(manager.Start());
    CSocketContext* socket = manager.CreateSocketContext(*manager.AdapterOf(ADDRESS_FAMILY_INET), 0, false);
    ASSERT_NE(socket, nullptr);
    // Only one receive is posted, so the second datagram below can only land if the manager posts
    // a receive again after the truncated one.
    ASSERT_TRUE(manager.PostReceive(*socket));
    CPeer peer;
    // 60000 bytes is more than the receive capacity.
    const std::vector<uint8_t> big = Bytes(60000, 1);
    peer.SendTo(socket->m_BindAddress, big);
    CIoContext* answer = TakeAnswer(*socket);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Operation(), IoOperation::ResponseTruncated);
    // The datagram is cut to exactly the capacity, keeping its leading bytes.
    EXPECT_EQ(answer->m_BytesTransferred, CIoContext::kReceiveCapacity);
    EXPECT_EQ(answer->m_Buffer.CopyData(), std::vector<uint8_t>(big.begin(), big.begin() + CIoContext::kReceiveCapacity));
    answer->SetFree();

    // The re-posted receive takes the next datagram whole.
    peer.SendTo(socket->m_BindAddress, {7});
    answer = TakeAnswer(*socket);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Operation(), IoOperation::ResponseReady);
    EXPECT_EQ(answer->m_Buffer.CopyData(), std::vector<uint8_t>{7});
    answer->SetFree();
}

TEST(NetIpIoManager, TwoReceivesLetASecondDatagramLandWhileTheFirstIsHandled)
{
    CTestManager manager(2);
    // Two datagrams can only be held at once if there are two workers.
    if (manager.WorkerThreadCount() < 2)
        GTEST_SKIP() << "needs two workers";
    ASSERT_TRUE(manager.Start());
    CSocketContext* socket = manager.CreateSocketContext(*manager.AdapterOf(ADDRESS_FAMILY_INET), 0, false);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(manager.PostReceive(*socket));
    // Two receives are needed: one posted receive could take only one datagram at a time.
    ASSERT_TRUE(manager.PostReceive(*socket));
    manager.HoldWorkers();
    CPeer peer;
    peer.SendTo(socket->m_BindAddress, {1});
    peer.SendTo(socket->m_BindAddress, {2});
    // Both datagrams are inside the hook at the same time, each in its own context.
    EXPECT_TRUE(manager.WaitForHeld(2));
    manager.Release();
    EXPECT_TRUE(manager.WaitForHandled(2));
    EXPECT_EQ(manager.MostInsideAtOnce(), 2);
}

TEST(NetIpIoManager, ClosedSocketIsCollectedOnlyAfterItsReceivesComplete)
{
    // With one worker held on busy's datagram, completions for other sockets must wait behind it.
    CTestManager manager(1);  // one worker, which the test can keep busy
    ASSERT_TRUE(manager.Start());
    const CLocalAdapter* adapter = manager.AdapterOf(ADDRESS_FAMILY_INET);
    CSocketContext* busy = manager.CreateSocketContext(*adapter, 0, false);
    CSocketContext* closing = manager.CreateSocketContext(*adapter, 0, false);
    ASSERT_TRUE(busy && closing);
    ASSERT_TRUE(manager.PostReceive(*busy));
    ASSERT_TRUE(manager.PostReceive(*closing));
    ASSERT_TRUE(manager.PostReceive(*closing));

    manager.HoldWorkers();
    CPeer peer;
    peer.SendTo(busy->m_BindAddress, {1});
    // The only worker is now parked inside OnDatagram.
    ASSERT_TRUE(manager.WaitForHeld(1));

    manager.CloseSocket(*closing);
    EXPECT_FALSE(closing->IsOpen());
    // A closed socket accepts no new receives.
    EXPECT_FALSE(manager.PostReceive(*closing));
    // Its two receives are still completing (as aborted) behind the busy worker.
    manager.CollectClosedSockets();
    // Collection skips a closed socket whose receives have not yet completed, so both contexts
    // remain.
    EXPECT_EQ(manager.SocketContextCount(), 2u);

    manager.Release();
    CIoContext* answer = TakeAnswer(*busy);
    ASSERT_NE(answer, nullptr);
    answer->SetFree();
    // The aborted receives complete on the worker; then the context goes.
    for (int i = 0; i < 2000 && manager.SocketContextCount() != 1; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        manager.CollectClosedSockets();
    }
    EXPECT_EQ(manager.SocketContextCount(), 1u);
    // An open socket stays, whatever it holds.
    manager.CollectClosedSockets();
    EXPECT_EQ(manager.SocketContextCount(), 1u);
}

TEST(NetIpIoManager, HandOverNeverStrandsAContext)
{
    CTestManager manager(1);
    ASSERT_TRUE(manager.Start());
    CSocketContext* socket = manager.CreateSocketContext(*manager.AdapterOf(ADDRESS_FAMILY_INET), 0, false);
    ASSERT_NE(socket, nullptr);
    // Both contexts are acquired and still in use, so the second acquire must return a different
    // one.
    CIoContext* late = manager.AcquireIoContext(*socket, IoOperation::ResponseReady);
    CIoContext* next = manager.AcquireIoContext(*socket, IoOperation::ResponseReady);
    ASSERT_NE(late, next);
    // An answer nobody took is freed when the next one is handed over.
    socket->HandOver(*late);
    socket->HandOver(*next);
    EXPECT_EQ(late->Operation(), IoOperation::Free);
    EXPECT_EQ(socket->TakeHandedOver(), next);
    // Taking empties the slot, so a second take finds nothing.
    EXPECT_EQ(socket->TakeHandedOver(), nullptr);

    // An answer left in the slot of a closed socket does not keep the socket alive.
    socket->HandOver(*next);
    manager.CloseSocket(*socket);
    manager.CollectClosedSockets();
    EXPECT_EQ(manager.SocketContextCount(), 0u);
}

TEST(NetIpIoManager, SendFailuresFreeTheirContext)
{
    CTestManager manager(1);
    ASSERT_TRUE(manager.Start());
    CSocketContext* socket = manager.CreateSocketContext(*manager.AdapterOf(ADDRESS_FAMILY_INET), 0, false);
    ASSERT_NE(socket, nullptr);
    CBytesMessage message{{1, 2, 3}};

    // No destination: never sent to the wildcard address.
    EXPECT_EQ(manager.SendMessage(*socket, message), WSAEADDRNOTAVAIL);
    CPeer peer;
    socket->m_Destination = peer.Address();
    CBytesMessage failing{{1}, true};
    EXPECT_EQ(manager.SendMessage(*socket, failing), ERROR_INSUFFICIENT_BUFFER);
    // Every failed send gave its context back: one context serves all of them.
    CIoContext* first = manager.AcquireIoContext(*socket, IoOperation::Send);
    first->SetFree();
    EXPECT_EQ(manager.SendMessage(*socket, message), 0u);
    EXPECT_EQ(peer.Receive(), message.m_Bytes);
    // After the successful send finishes, its context is free again and the same one is handed
    // out.
    EXPECT_EQ(manager.AcquireIoContext(*socket, IoOperation::Send), first);
    first->SetFree();

    manager.CloseSocket(*socket);
    // A closed socket refuses to send. The later collect shows the refusal left nothing in use.
    EXPECT_EQ(manager.SendMessage(*socket, message), 10038u);
    manager.CollectClosedSockets();
    EXPECT_EQ(manager.SocketContextCount(), 0u);
}

TEST(NetIpIoManager, AcquireReusesFreeContextsAndResetsThem)
{
    CTestManager manager(1);
    ASSERT_TRUE(manager.Start());
    CSocketContext* socket = manager.CreateSocketContext(*manager.AdapterOf(ADDRESS_FAMILY_INET6), 0, false);
    ASSERT_NE(socket, nullptr);
    CIoContext* context = manager.AcquireIoContext(*socket, IoOperation::Send);
    EXPECT_EQ(context->Operation(), IoOperation::Send);
    // Dirty every field that reuse has to reset.
    context->m_Error = 5;
    context->m_BytesTransferred = 9;
    context->m_PeerAddress = socket->m_BindAddress;
    context->SetFree();
    // The freed context is taken again for a different operation.
    CIoContext* again = manager.AcquireIoContext(*socket, IoOperation::Receive);
    EXPECT_EQ(again, context);
    EXPECT_EQ(again->Operation(), IoOperation::Receive);
    EXPECT_EQ(again->m_Error, 0u);
    EXPECT_EQ(again->m_BytesTransferred, 0u);
    EXPECT_FALSE(again->m_PeerAddress.IsSet());
    // On reuse the address length is set to a fixed nonzero size instead of being zeroed with the
    // other fields.
    EXPECT_EQ(again->m_PeerAddressLength, 28);
    // In use: a second acquire makes another.
    EXPECT_NE(manager.AcquireIoContext(*socket, IoOperation::Send), again);
}

TEST(NetIpIoManager, RefusesWhatCannotBeSent)
{
    CTestManager manager(1);
    ASSERT_TRUE(manager.Start());
    // Empty inputs are refused rather than sent.
    EXPECT_FALSE(manager.SendWakeOnLan({}, nullptr));
    EXPECT_FALSE(manager.SendBroadcastDatagram({1, 2, 3}, 7, {}));
    CLocalAdapter unusable;
    // Family 17 is neither IPv4 nor IPv6, so no socket can be bound for it and none may be
    // counted.
    unusable.m_UnicastAddress.SocketAddress().family = 17;
    EXPECT_EQ(manager.CreateSocketContext(unusable, 0, false), nullptr);
    EXPECT_EQ(manager.SocketContextCount(), 0u);
}
