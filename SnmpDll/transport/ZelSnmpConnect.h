// Reaching one agent: the system-group query through one adapter, the connect procedure that
// picks the adapter through which the agent answers (with wake-up passes for a sleeping
// printer), and the connection that the printer commands use.
#pragma once

#include "transport/ZelSnmpAgent.h"
#include "transport/ZelSnmpManager.h"

#include <cstdint>

namespace ZelSnmp {

// Two attempts of 500 ms per adapter before the wake-up passes, which give a sleeping printer
// about 30 s; one 5-attempt query lasts about 4187 ms (500+630+794+1000+1260).
constexpr int kFirstPassAttempts = 2;
constexpr int kWakePassAttempts = 5;
constexpr uint32_t kConnectTimeoutMs = 500;
constexpr uint32_t kWakeUpMs = 30000;
constexpr uint32_t kWakePassQueryMs = 4187;

// The number of wake-up passes over c adapters: max(1, ceil(30000 / (c × 4187))) + 1.
int WakePassCount(size_t adapterCount);

// The agent's system group through this adapter: an SNMPv2c GetBulk probe, and during
// discovery an SNMPv1 GetRequest when the probe fails, both with the agent's community (the
// manager's community and version stay as they were). 0 and the agent updated (version,
// texts, MAC, up time, preferred adapter), or the failing request's code (E_FAIL when the
// agent has no address, no adapter is given or no socket opens).
uint32_t QuerySysInfo(CSnmpManager& manager, CSnmpAgent& agent, const ZelNetwork::CLocalAdapter* adapter,
                      int attempts, uint32_t timeoutMs);

// The adapter through which the agent answers, or nullptr (none answered, or the stop event).
// The adapter belongs to the manager's adapter list until its next refresh.
const ZelNetwork::CLocalAdapter* ConnectAgent(CSnmpManager& manager, CSnmpAgent& agent);
// ConnectAgent over the adapter list as it stands, without refreshing it: several threads
// may connect agents at once, each its own agent, while no thread refreshes the list.
const ZelNetwork::CLocalAdapter* ConnectThroughAdapters(CSnmpManager& manager, CSnmpAgent& agent);

// A socket to the agent's port 161 through its preferred adapter (connecting it first when it
// has none or that adapter is gone), with the manager set to the agent's version and
// community; nullptr when the agent cannot be reached. The caller closes it.
ZelNetwork::CSocketContext* OpenConnection(CSnmpManager& manager, CSnmpAgent& agent);

} // namespace ZelSnmp
