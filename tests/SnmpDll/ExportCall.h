// Calls the query library's export and collects its three results.
#pragma once

#include "Bstr.h"
#include "TevkSnmpDllMain.h"

#include <cstdint>
#include <optional>
#include <string>

struct ExportResult
{
    uint32_t code = 0;
    uint32_t value = 0;
    std::optional<std::u16string> text; // nullopt when the export left the BSTR null
};

using ExportFunction = uint32_t (*)(const char16_t*, char16_t**, uint32_t*);

inline ExportResult CallExport(const std::u16string& key, ExportFunction function = &TevkSnmpDllMain)
{
    ExportResult result;
    char16_t* text = reinterpret_cast<char16_t*>(0x1); // the export must overwrite it
    result.value = 12345;
    result.code = function(key.c_str(), &text, &result.value);
    if (text)
    {
        result.text = std::u16string(text, SysStringLen(text));
        SysFreeString(text);
    }
    return result;
}
