// The query library's one export. A caller passes a dotted command key and receives a text
// result (a BSTR the caller frees), an integer result and a code (0 = success).
#pragma once

#include <cstdint>

extern "C" {
uint32_t TevkSnmpDllMain(const char16_t* key, char16_t** text, uint32_t* value);
}
