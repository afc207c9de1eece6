// The system message table: the texts that stand for system error codes and HRESULTs when
// a caller asks for the words of a code. It holds the codes that the libraries raise or
// pass through; any other code has no text.
#pragma once

#include <cstdint>
#include <string>

// Fills text with the message for code (without trailing line break) and returns true,
// or returns false and leaves text empty when the table has no message for the code.
bool FormatSystemMessage(uint32_t code, std::u16string& text);
