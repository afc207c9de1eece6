// The "Tev" subtree: the printer data of the selected printer of the family. Fetches from the
// printer ("Tev.Fetch..."), questions about it (colour, secure printing, state), every row list
// by index or by name, and the checks of accounting names and passwords.
#pragma once

#include "commands/CommandKey.h"
#include "transport/ZelSnmpAgent.h"

#include <cstdint>
#include <string>

uint32_t TevCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);

// Whether the printer belongs to the family: "TEV" in its description or name, in any mix of
// case. The "Tev" and "TevHeader" keys need such a printer.
bool IsTevPrinter(const ZelSnmp::CSnmpAgent& printer);
