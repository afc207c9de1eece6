#include "transport/ZelSnmpDiscovery.h"

#include "transport/ZelSnmpConnect.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ZelSnmp {

using ZelNetwork::CLocalAdapter;
using ZelNetwork::CSocketContext;

namespace {

// A printer that answered the broadcast and then falls silent costs its whole connect
// procedure (the wake-up passes: some 40 seconds); one after the other, a few of them would
// hold the command lock for minutes. So the agents are connected on threads of their own, each
// thread taking the next agent not yet taken, and a search lasts about as long as its slowest
// agent. The threads are bounded, as each holds a socket while it waits.
constexpr size_t kConnectThreads = 64;

void ConnectAgentsAtOnce(CSnmpManager& manager, CSnmpAgentList& agents)
{
    // The agents stay where they are: nothing adds to the list or filters it meanwhile, and
    // each agent is written by the one thread that took it.
    std::vector<CSnmpAgent*> pending;
    for (int index = 0; CSnmpAgent* agent = agents.AgentAt(index); ++index)
        pending.push_back(agent);
    std::atomic<size_t> next{0};
    // What a connect throws (memory) ends the others' taking too, and is thrown again here.
    std::mutex failureLock;
    std::exception_ptr failure;
    auto connectNext = [&] {
        try
        {
            for (size_t taken; (taken = next.fetch_add(1)) < pending.size();)
                ConnectThroughAdapters(manager, *pending[taken]);
        }
        catch (...)
        {
            next = pending.size();
            std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };

    manager.RefreshAdapters();
    std::vector<std::thread> threads;
    threads.reserve(kConnectThreads);
    try
    {
        while (threads.size() < std::min(kConnectThreads, pending.size()))
            threads.emplace_back(connectNext);
    }
    catch (const std::system_error&)
    {
        // Fewer threads than wanted only take longer; this one helps below.
    }
    connectNext();
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

uint32_t DiscoverAgents(CSnmpManager& manager, uint32_t waitMs)
{
    manager.CollectClosedSockets();
    if (!manager.RefreshAdapters())
        return static_cast<uint32_t>(E_FAIL);
    const std::vector<const CLocalAdapter*> adapters = manager.Adapters();
    if (adapters.empty())
        return static_cast<uint32_t>(E_FAIL);

    CSnmpMessage request;
    request.SetVersion(CSnmpMessage::kVersion1);
    request.SetCommunity(manager.Community());
    request.SetPduType(kPduGetRequest);
    const int32_t id = manager.Tracker().Register(RequestKind::Discovery, nullptr, waitMs);
    request.SetRequestId(id);
    request.AddVarbind(CSnmpAgentSysInfo::kSysDescr);
    request.AddVarbind(CSnmpAgentSysInfo::kSysName);

    CSnmpAgentList& agents = manager.AgentList();
    agents.SetCollecting(true);
    std::vector<CSocketContext*> sockets;
    for (const CLocalAdapter* adapter : adapters)
    {
        CSocketContext* socket = manager.CreateSocketContext(*adapter, 0, true);
        if (!socket)
            continue;
        sockets.push_back(socket);
        socket->m_Destination = adapter->m_TargetAddress;
        socket->m_Destination.SetPort(CSnmpManager::kSnmpPort);
        // Two receives, so that a second printer's answer need not wait for the first to be read.
        if (!manager.PostReceive(*socket) || !manager.PostReceive(*socket))
            continue;
        // A send that fails costs this adapter's answers only.
        manager.SendMessage(*socket, request);
    }

    // Answers reach the agent list on the workers meanwhile; "Suspend" ends the wait.
    manager.StopEvent().Wait(waitMs);

    manager.Tracker().Remove(id);
    // Any answer being added finishes here; none is taken afterwards.
    agents.SetCollecting(false);
    for (CSocketContext* socket : sockets)
        manager.AbortSocket(*socket);

    // Agents of earlier discoveries are connected again too; SNMPv1 is tried for those that do
    // not answer SNMPv2c.
    const bool wasDiscovering = manager.IsDiscovering();
    manager.SetDiscovering(true);
    ConnectAgentsAtOnce(manager, agents);
    manager.SetDiscovering(wasDiscovering);

    manager.CollectClosedSockets();
    return QueryResult::Success;
}

} // namespace ZelSnmp
