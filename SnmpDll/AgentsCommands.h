// The "Printers" and "Agents" subtree: discovering the printers of the local networks, their
// count and list, and the fields of one printer of the list by its index.
#pragma once

#include "CommandKey.h"

#include <cstdint>
#include <string>

uint32_t AgentsCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
