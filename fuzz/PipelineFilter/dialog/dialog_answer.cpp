// The dialog program's answer, arbitrary bytes, taken into job settings as the print-time
// session takes it: an answer that is not taken leaves the settings exactly as they were, and
// one that is taken leaves nothing of the earlier settings behind (the settings are what the
// answer alone reads as).
#include "dialog/PrintTimeSession.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    AllSettingsDocument settings;
    settings.SetName("PrintTicket Settings");
    settings.SetByName("User", "alice");
    settings.SetByName("Copies", "2");
    const auto before = settings.StoredValues();

    if (IsCancelAnswer(answer))
        return 0;
    if (!ApplyDialogAnswer(answer, settings))
    {
        if (settings.StoredValues() != before)
            std::abort();
        return 0;
    }
    SettingsDocument alone;
    if (!ReadSettingsText(answer, alone) || alone.StoredValues() != settings.StoredValues())
        std::abort();
    return 0;
}
