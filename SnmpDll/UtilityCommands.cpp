#include "UtilityCommands.h"

#include "ResultCodes.h"
#include "SnmpDllState.h"

uint32_t EncryptCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t&)
{
    std::u16string protectedText;
    if (!DllState().Protector().Protect(SnmpKey::RestOfKey(components, 0), protectedText))
        return SnmpResult::UnspecifiedError;
    text = std::move(protectedText);
    return SnmpResult::Success;
}

uint32_t DecryptCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t&)
{
    std::u16string plain;
    if (!DllState().Protector().Unprotect(SnmpKey::RestOfKey(components, 0), plain))
        return SnmpResult::UnspecifiedError;
    text = std::move(plain);
    return SnmpResult::Success;
}

uint32_t EncryptTestCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t&)
{
    auto& protector = DllState().Protector();
    std::u16string protectedText;
    if (!protector.Protect(SnmpKey::RestOfKey(components, 0), protectedText))
        return SnmpResult::UnspecifiedError;
    std::u16string roundTrip;
    protector.Unprotect(protectedText, roundTrip); // exercised once; the outcome is not used
    text = std::move(protectedText);
    return SnmpResult::Success;
}
