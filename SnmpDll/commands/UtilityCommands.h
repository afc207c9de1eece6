// First-level commands that control the SNMP manager or use the string protector. Each is
// called by the dispatcher with the key's components (the command word at position 0), under
// the command lock except "Suspend" and "Shutdown", which must be able to stop a long command
// of another thread.
#pragma once

#include "commands/CommandKey.h"

#include <cstdint>
#include <string>

uint32_t TestCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t TimeoutCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t SuspendCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t RestartCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t ShutdownCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t EncryptCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t DecryptCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t EncryptTestCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t HostCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t WakeCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t WindowNoPinToTaskBarCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
