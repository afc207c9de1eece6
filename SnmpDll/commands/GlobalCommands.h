// The simple global commands of the dispatcher: help, key echo, build stamp, error texts,
// and the community and MAC address settings. Called under the command lock.
#pragma once

#include "commands/CommandKey.h"

#include <cstdint>
#include <string>

uint32_t HelpCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t KeysTestCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t DllBuildCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t ErrorCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t SnmpCommunityCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);
uint32_t MacAddressCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value);

// The library's build stamp, "yy.mm.dd hh:mm:ss".
const char16_t* BuildStamp();
