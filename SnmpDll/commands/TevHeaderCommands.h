// The "TevHeader" subtree: the job header settings, set one value at a time
// ("TevHeader.Set.<key>.<value>"), and the job ticket built from them and the selected
// printer's data ("TevHeader.Get"). Every key needs a selected printer of the family, even the
// help listings.
#pragma once

#include "commands/CommandKey.h"

#include <cstdint>
#include <string>

uint32_t TevHeaderCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
