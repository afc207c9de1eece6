/*
 * Connects the command thread to one agent. QuerySysInfo asks for the system group through one
 * adapter on its own short-lived socket. ConnectThroughAdapters tries the adapters in the
 * manager's order, then sends Wake-on-LAN and repeats passes for sleeping printers. OpenConnection
 * reuses the agent's preferred adapter when it still exists, or falls back to that search, and
 * then opens the socket later requests use.
 */
#include "transport/ZelSnmpConnect.h"

#include <algorithm>

namespace ZelSnmp {

using ZelNetwork::CLocalAdapter;
using ZelNetwork::CSocketContext;
using ZelNetwork::CZelIpAddress;

// Enough passes to cover kWakeUpMs, plus one. With 3 adapters and kWakeUpMs equal to 4 times
// kWakePassQueryMs, perPass is 3 query times, the rounded-up quotient is 2, and the result is 3.
// Any nonempty list gets at least 2 passes, an empty one 0.
int WakePassCount(size_t adapterCount)
{
    if (adapterCount == 0)
        return 0;
    const uint64_t perPass = static_cast<uint64_t>(adapterCount) * kWakePassQueryMs;
    const uint64_t passes = (kWakeUpMs + perPass - 1) / perPass;
    return static_cast<int>(std::max<uint64_t>(1, passes)) + 1;
}

uint32_t QuerySysInfo(CSnmpManager& manager, CSnmpAgent& agent, const CLocalAdapter* adapter, int attempts,
                      uint32_t timeoutMs)
{
    manager.CollectClosedSockets();
    if (!agent.m_Address.IsSet() || !adapter)
        return QueryResult::DestinationNotSet;
    CSocketContext* socket = manager.OpenSocket(*adapter, agent.m_Address);
    if (!socket)
        return QueryResult::DestinationNotSet;

    // An empty community becomes "public", and the agent keeps it afterwards.
    if (agent.m_Community.empty())
        agent.m_Community = u"public";

    // The requests carry the agent's community and their version themselves: discovery
    // connects several agents at once through the one manager.
    CSnmpAgentSysInfo sysInfo;
    // Each object asked for yields its successor: sysDescr.0, sysName.0, sysLocation.0,
    // ifPhysAddress.1 and sysUpTime.0.
    CSnmpMessage probe;
    probe.SetCommunity(agent.m_Community);
    probe.SetVersion(CSnmpMessage::kVersion2c);
    probe.SetPduType(kPduGetBulkRequest);
    // Five non-repeaters with zero repetitions make this GetBulk act as five GetNext requests in
    // one message.
    probe.SetNonRepeaters(5);
    probe.SetMaxRepetitions(0);
    for (const char16_t* oid : {u"1.3.6.1.2.1.1.1", u"1.3.6.1.2.1.1.5", u"1.3.6.1.2.1.1.6", u"1.3.6.1.2.1.2.2.1.6",
                                u"1.3.6.1.2.1.1.3"})
        probe.AddVarbind(oid);
    CSnmpMessage response;
    uint32_t result = manager.Exchange(socket, RequestKind::BulkQuery, probe, response, attempts, timeoutMs);
    // A nonzero error status counts as failure, which sends a discovering manager on to the SNMPv1
    // retry.
    if (result == QueryResult::Success && response.GetErrorStatus() != 0)
        result = QueryResult::ErrorStatus;
    if (result == QueryResult::Success)
    {
        agent.m_Version = 1;
        sysInfo.DecodeRow(response.Varbinds());
    }
    else if (manager.IsDiscovering())
    {
        // Agents that speak SNMPv1 only are found by discovery and kept at that version.
        CSnmpMessage request;
        // The SNMPv1 retry runs only while discovering; outside discovery the failed SNMPv2c
        // result stands.
        request.SetCommunity(agent.m_Community);
        request.SetVersion(CSnmpMessage::kVersion1);
        request.SetPduType(kPduGetRequest);
        sysInfo.AppendRequestOids(request.Varbinds());
        CSnmpMessage answer;
        result = manager.Exchange(socket, RequestKind::SingleQuery, request, answer, attempts, timeoutMs);
        if (result == QueryResult::Success)
        {
            sysInfo.DecodeRow(answer.Varbinds());
            agent.m_Version = 0;
        }
    }

    // On success the agent's system fields are all replaced, so objects the answer lacked become
    // empty, and the answering adapter becomes the preferred one.
    if (result == QueryResult::Success)
    {
        agent.m_Description = sysInfo.m_Description;
        agent.m_Name = sysInfo.m_SysName;
        agent.m_Location = sysInfo.m_Location;
        agent.m_MacAddress = sysInfo.m_MacAddress;
        agent.m_UpTime = sysInfo.m_UpTime;
        agent.m_PreferredAdapter = adapter->m_UnicastAddress;
    }
    else if (result != QueryResult::NoAnswer)
    {
        // Silence keeps the preferred adapter; any other failure clears it.
        agent.m_PreferredAdapter = CZelIpAddress();
    }
    // Closed whatever the result; freed only by a later CollectClosedSockets.
    manager.CloseSocket(*socket);
    return result;
}

const CLocalAdapter* ConnectAgent(CSnmpManager& manager, CSnmpAgent& agent)
{
    manager.RefreshAdapters();
    return ConnectThroughAdapters(manager, agent);
}

const CLocalAdapter* ConnectThroughAdapters(CSnmpManager& manager, CSnmpAgent& agent)
{
    // Cleared first, so it is set afterwards only by a successful query.
    agent.m_PreferredAdapter = CZelIpAddress();
    std::vector<const CLocalAdapter*> ordered = manager.ChooseAdapters(agent.m_Address);
    if (manager.IsStopped())
        return nullptr;

    for (auto it = ordered.begin(); it != ordered.end();)
    {
        if (manager.IsStopped())
            return nullptr;
        const uint32_t r = QuerySysInfo(manager, agent, *it, kFirstPassAttempts, kConnectTimeoutMs);
        if (r == QueryResult::Success)
            return *it;
        // Silence may be a sleeping printer; an error means this adapter cannot reach it.
        it = r == QueryResult::NoAnswer ? it + 1 : ordered.erase(it);
    }
    if (manager.IsStopped())
        return nullptr;
    if (ordered.empty())
        return nullptr;

    // Wake-on-LAN needs a MAC from an earlier successful query; without one the passes still run.
    if (!agent.m_MacAddress.empty())
        manager.SendWakeOnLan(agent.m_MacAddress, &ordered);
    const int passes = WakePassCount(ordered.size());
    for (int pass = 0; pass < passes; ++pass)
        for (const CLocalAdapter* adapter : ordered)
        {
            if (manager.IsStopped())
                return nullptr;
            if (QuerySysInfo(manager, agent, adapter, kWakePassAttempts, kConnectTimeoutMs) == QueryResult::Success)
                return adapter;
        }
    return nullptr;
}

CSocketContext* OpenConnection(CSnmpManager& manager, CSnmpAgent& agent)
{
    if (!agent.m_Address.IsSet())
        return nullptr;
    manager.CollectClosedSockets();

    const CLocalAdapter* adapter = nullptr;
    // The preferred adapter is used only when the refreshed list still has an adapter with that
    // unicast address.
    if (agent.m_PreferredAdapter.IsSet())
    {
        manager.RefreshAdapters();
        for (const CLocalAdapter* candidate : manager.Adapters())
            if (candidate->m_UnicastAddress.IsSameAddress(agent.m_PreferredAdapter))
            {
                adapter = candidate;
                break;
            }
    }
    if (!adapter)
    {
        agent.m_PreferredAdapter = CZelIpAddress();
        adapter = ConnectAgent(manager, agent);
        if (!adapter)
            return nullptr;
    }
    CSocketContext* socket = manager.CreateSocketContext(*adapter, 0, false);
    if (!socket)
        return nullptr;
    socket->m_Destination = agent.m_Address;
    socket->m_Destination.SetPort(CSnmpManager::kSnmpPort);
    // The manager's version and community come from the agent, so later requests on this socket
    // use them.
    manager.SetCurrentVersion(agent.m_Version);
    manager.SetCommunity(agent.m_Community);
    // Two receives are left waiting; if either cannot be posted, the socket is closed and no
    // connection is returned.
    if (!manager.PostReceive(*socket) || !manager.PostReceive(*socket))
    {
        manager.CloseSocket(*socket);
        return nullptr;
    }
    return socket;
}

} // namespace ZelSnmp
