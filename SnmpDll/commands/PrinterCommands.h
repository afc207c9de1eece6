// The "Printer" and "Agent" subtree: selecting the current printer by address or host name,
// reading out its fields, and reading or walking any object of it.
#pragma once

#include "commands/CommandKey.h"

#include <cstdint>
#include <string>

uint32_t PrinterCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
