// The top-level dispatcher: splits a key, picks the command by the key hash of its first
// component and runs it under the process-wide command lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Empties text, sets value to 0, runs the key's command and returns its code. Exceptions
// of a command pass through (the export turns them into a code); the lock is released.
uint32_t Dispatch(std::u16string_view key, std::u16string& text, uint32_t& value);
