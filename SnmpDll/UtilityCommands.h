// First-level commands that use the string protector. Each is called by the dispatcher
// under the command lock with the key's components (the command word at position 0).
#pragma once

#include "CommandKey.h"

#include <cstdint>
#include <string>

uint32_t EncryptCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t DecryptCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t EncryptTestCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
