// The words of a system error code for diagnostics: "Error 0x%x: <message>" with the code in
// lower-case hexadecimal and the message without trailing white space, or "Error 0x%x" when
// the system message table has no text for the code.
#pragma once

#include <cstdint>
#include <string>

std::u16string FormatSystemError(uint32_t code);
