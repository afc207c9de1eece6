#include "transport/ZelSnmpDiscovery.h"

#include "transport/ZelSnmpConnect.h"

#include <vector>

namespace ZelSnmp {

using ZelNetwork::CLocalAdapter;
using ZelNetwork::CSocketContext;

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
    for (int index = 0; CSnmpAgent* agent = agents.AgentAt(index); ++index)
        ConnectAgent(manager, *agent);
    manager.SetDiscovering(wasDiscovering);

    manager.CollectClosedSockets();
    return QueryResult::Success;
}

} // namespace ZelSnmp
