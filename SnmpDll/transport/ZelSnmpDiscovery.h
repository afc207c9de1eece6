// Finding the SNMP agents (printers) on every local network: one SNMPv1 GetRequest broadcast
// through every adapter, every answer collected into the manager's agent list, then every
// agent of the list connected so that its system group, version and adapter are known.
#pragma once

#include "transport/ZelSnmpManager.h"

#include <cstdint>

namespace ZelSnmp {

// Broadcasts the request (sysDescr.0 and sysName.0 with the manager's community) to the
// directed broadcast address of every IPv4 adapter and to ff02::1 through every IPv6 adapter,
// collects answers for waitMs (the stop event cuts the wait short), then connects every agent
// of the list with SNMPv1 allowed, the agents at once on threads of their own. 0, or E_FAIL
// when the adapters cannot be listed or there is none. Agents that do not answer the connect
// stay in the list, in their order.
uint32_t DiscoverAgents(CSnmpManager& manager, uint32_t waitMs);

} // namespace ZelSnmp
