// Calls the query library's export and collects its three results.
#pragma once

#include "Bstr.h"
#include "commands/TevkSnmpDllMain.h"

#include <cstdint>
#include <initializer_list>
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

// The text of "<word>.?": the heading for the word, then one line for each sub-command.
inline std::u16string SubCommandListing(const std::u16string& word, std::initializer_list<const char16_t*> lines)
{
    std::u16string listing = u"\n\tSub-Commands for:  " + word;
    for (const char16_t* line : lines)
        listing += std::u16string(u"\n\t\t\t") + line;
    return listing + u"\n";
}
