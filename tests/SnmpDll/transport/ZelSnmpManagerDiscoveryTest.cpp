// The response worker's side of discovery, fed datagrams by hand: which answers reach the
// agent list, and that every one of them gives its I/O context back.
#include "transport/ZelSnmpManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace ZelSnmp;
using ZelNetwork::CIoContext;
using ZelNetwork::CSocketContext;
using ZelNetwork::CZelIpAddress;
using ZelNetwork::IoOperation;

namespace {

// The using-declaration makes the protected OnDatagram callable here, so datagrams can be fed in
// without a socket.
class CManagerUnderTest : public CSnmpManager
{
public:
    using CSnmpManager::OnDatagram;
};

CZelIpAddress V4(uint8_t last, uint16_t port)
{
    const uint8_t bytes[4] = {10, 0, 0, last};
    return CZelIpAddress::FromIpv4(bytes, port);
}

// Encodes an answer with the given request id and PDU type that carries only a sysDescr text. The
// encoding must succeed, or the case tests nothing.
std::vector<uint8_t> AnswerBytes(int32_t id, uint8_t pduType, const char16_t* description)
{
    CSnmpMessage answer;
    answer.SetPduType(pduType);
    answer.SetRequestId(id);
    answer.SetCommunity(u"public");
    CSnmpVarbind& descr = answer.AddVarbind(CSnmpAgentSysInfo::kSysDescr);
    descr.m_Value.SetType(kTypeOctetString);
    descr.m_Value.SetText(description);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(EncodeMessage(answer, bytes), S_OK);
    return bytes;
}

// One datagram through the worker's entry; the context must come back Free.
void Deliver(CManagerUnderTest& manager, CSocketContext& socket, const std::vector<uint8_t>& bytes,
             const CZelIpAddress& from, bool truncated)
{
    // Both buffers are sized to kChunkSize. The context is set up the way the worker would find it
    // after a finished receive: data loaded, byte count and peer set, operation Receive.
    CIoContext context(socket, CIoContext::kChunkSize, CIoContext::kChunkSize);
    ASSERT_EQ(context.m_Buffer.LoadData(bytes.data(), bytes.size()), S_OK);
    context.m_BytesTransferred = static_cast<uint32_t>(bytes.size());
    context.m_PeerAddress = from;
    context.SetOperation(IoOperation::Receive);
    manager.OnDatagram(socket, context, truncated);
    // Rejected datagrams must also hand their context back.
    EXPECT_EQ(context.Operation(), IoOperation::Free);
}

} // namespace

TEST(ManagerDiscoveryAnswers, OnlyDecodableResponsesToAPendingDiscoveryAddAgents)
{
    enum class Pending
    {
        Discovery,
        DiscoveryRemoved,
        SingleQuery,
    };
    struct Case
    {
        const char* name;
        Pending pending;
        bool collecting;
        uint8_t pduType;
        bool truncated;
        bool empty;
        int agents;
    } cases[] = {
        {"an answer to the discovery", Pending::Discovery, true, kPduGetResponse, false, false, 1},
        {"outside the list's collecting time", Pending::Discovery, false, kPduGetResponse, false, false, 0},
        {"after the discovery ended", Pending::DiscoveryRemoved, true, kPduGetResponse, false, false, 0},
        {"a request rather than a response", Pending::Discovery, true, kPduGetRequest, false, false, 0},
        {"longer than a receive", Pending::Discovery, true, kPduGetResponse, true, false, 0},
        {"no bytes", Pending::Discovery, true, kPduGetResponse, false, true, 0},
        // A unicast request's id answered from an address it did not go to.
        {"another request's id", Pending::SingleQuery, true, kPduGetResponse, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CManagerUnderTest manager;
        CSocketContext socket(manager, 1);
        // The socket's bind address becomes the agent's preferred adapter, stored without its
        // port, as checked below as V4(1, 0).
        socket.m_BindAddress = V4(1, 40000);
        socket.m_Destination = V4(99, 161);
        const RequestKind kind = c.pending == Pending::SingleQuery ? RequestKind::SingleQuery : RequestKind::Discovery;
        // The 60000 ms time-out keeps the entry from expiring during the case, and its id becomes
        // the request id of the answer.
        const int32_t id = manager.Tracker().Register(kind, nullptr, 60000);
        if (c.pending == Pending::DiscoveryRemoved)
            manager.Tracker().Remove(id);
        manager.AgentList().SetCollecting(c.collecting);

        // The empty case delivers zero bytes, which must add no agent.
        const std::vector<uint8_t> bytes = c.empty ? std::vector<uint8_t>() : AnswerBytes(id, c.pduType, u"Plotter");
        Deliver(manager, socket, bytes, V4(20, 161), c.truncated);
        ASSERT_EQ(manager.AgentList().GetCount(), c.agents);
        if (c.agents)
        {
            const CSnmpAgent& agent = *manager.AgentList().AgentAt(0);
            // The sender's port 161 is not kept.
            EXPECT_TRUE(agent.m_Address == V4(20, 0));
            EXPECT_TRUE(agent.m_PreferredAdapter == V4(1, 0));
            EXPECT_EQ(agent.m_Description, u"Plotter");
        }
    }
}

TEST(ManagerDiscoveryAnswers, OneDiscoveryHearsEveryPrinter)
{
    CManagerUnderTest manager;
    CSocketContext socket(manager, 1);
    socket.m_BindAddress = V4(1, 40000);
    // One discovery id serves all three answers, because a discovery is not finished by its first
    // answer.
    const int32_t id = manager.Tracker().Register(RequestKind::Discovery, nullptr, 60000);
    manager.AgentList().SetCollecting(true);
    Deliver(manager, socket, AnswerBytes(id, kPduGetResponse, u"First"), V4(20, 161), false);
    Deliver(manager, socket, AnswerBytes(id, kPduGetResponse, u"Second"), V4(21, 161), false);
    Deliver(manager, socket, AnswerBytes(id, kPduGetResponse, u"First again"), V4(20, 161), false);
    ASSERT_EQ(manager.AgentList().GetCount(), 2);
    EXPECT_EQ(manager.AgentList().AgentAt(0)->m_Description, u"First again");
    EXPECT_EQ(manager.AgentList().AgentAt(1)->m_Description, u"Second");
    // The discovery stays pending until its end removes it.
    EXPECT_EQ(manager.Tracker().Peek(id), RequestKind::Discovery);
}
