// BSTR: a length-prefixed UTF-16 text block that crosses library boundaries.
// Layout: a 32-bit byte length, then the text and one zero unit; a BSTR points at the text,
// so any caller frees it with free((char*)p - 4) or SysFreeString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using BSTR = char16_t*;

// Returns nullptr when memory runs out. A null text gives an empty BSTR.
BSTR SysAllocString(const char16_t* text);
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
void SysFreeString(BSTR text);
// Length in UTF-16 units (0 for a null BSTR).
uint32_t SysStringLen(const char16_t* text);
