// The settings text form reader on arbitrary bytes: a text that is not valid changes nothing,
// and a valid one writes back to a text that reads as valid and writes the same again.
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    AllSettingsDocument document;
    const auto before = document.StoredValues();
    if (!ReadSettingsText(text, document))
    {
        if (document.StoredValues() != before)
            std::abort();
        return 0;
    }
    const std::string written = WriteSettingsText(document);
    SettingsDocument again;
    if (!ReadSettingsText(written, again))
        std::abort();
    if (WriteSettingsText(again) != written)
        std::abort();
    return 0;
}
