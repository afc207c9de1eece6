/*
 * Exported entry point. It first checks and clears both out-pointers, then dispatches the key. The
 * integer result is always copied out. The text comes back as a BSTR from SysAllocStringLen only
 * on success with non-empty text. Any exception becomes UnspecifiedError with no text.
 */
#include "commands/TevkSnmpDllMain.h"

#include "Bstr.h"
#include "base/ResultCodes.h"
#include "commands/Dispatcher.h"

#include <string>

extern "C" __attribute__((visibility("default"))) uint32_t TevkSnmpDllMain(const char16_t* key, char16_t** text,
                                                                          uint32_t* value)
{
    // Without somewhere to put the results nothing can be answered.
    if (!text || !value)
        return SnmpResult::BadArguments;
    *text = nullptr;
    *value = 0;
    if (!key)
        return SnmpResult::BadArguments;
    try
    {
        std::u16string buffer;
        uint32_t integer = 0;
        const uint32_t code = Dispatch(std::u16string_view(key), buffer, integer);
        *value = integer;
        // On a failure code the dispatcher's text is dropped, but *value still carries its
        // integer.
        if (code == SnmpResult::Success && !buffer.empty())
        {
            *text = SysAllocStringLen(buffer.data(), static_cast<uint32_t>(buffer.size()));
            // If allocation fails the call reports an error, although *value has already been set.
            if (!*text)
                return SnmpResult::UnspecifiedError;
        }
        return code;
    }
    catch (...)
    {
        *text = nullptr;
        return SnmpResult::UnspecifiedError;
    }
}
