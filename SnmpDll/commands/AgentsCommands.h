// The "Printers" and "Agents" subtree: discovering the printers of the local networks, their
// count and list, and the fields of one printer of the list by its index.
#pragma once

#include "commands/CommandKey.h"
#include "transport/ZelSnmpAgent.h"

#include <cstdint>
#include <string>

uint32_t AgentsCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);

// One field of an agent named by its item word, as both this subtree and the current printer's
// ("Printer.Name") name them: Info, Name, Description, Location, IpAddress, MacAddress,
// SnmpCommunity. False for any other word.
bool AgentItemText(const ZelSnmp::CSnmpAgent& agent, std::u16string_view item, std::u16string& text);
