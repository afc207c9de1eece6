/*
 * Commands that drive the shared SNMP manager and the string protector held in the library state.
 * Each gets the key's components (the command word at position 0), may fill `text` and `value`,
 * and returns a SnmpResult code. The manager commands act on whatever manager DllState gives them.
 * The protector commands pass the text RestOfKey builds from the components through the protector,
 * which is created on first use.
 */
#include "UtilityCommands.h"

#include "ResultCodes.h"
#include "SnmpDllState.h"
#include "TextFormat.h"

namespace {
// A longer wait would hold the command lock for weeks.
constexpr int32_t kLongestTimeoutMs = 60000;
} // namespace

// The result is only what EnsureManager reports; the manager it hands back is released on return.
uint32_t TestCommand(const SnmpKey::ComponentList&, std::u16string&, uint32_t&)
{
    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    return DllState().EnsureManager(manager);
}

uint32_t TimeoutCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value)
{
    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    if (const uint32_t code = DllState().EnsureManager(manager))
        return code;
    // One component only reads the timeout; a second one is a new timeout; more than two is not
    // recognized.
    if (components.size() > 2)
        return SnmpResult::KeyNotRecognized;
    if (components.size() == 2)
    {
        int32_t timeout = 0;
        // A value that does not convert, or lies outside 1..60000, is ignored without an error.
        // For example, 0 or 70000 leaves the timeout as it was, and the current one is still
        // reported with Success.
        if (SnmpKey::ToIndex(components[1], timeout) && timeout >= 1 && timeout <= kLongestTimeoutMs)
            manager->SetTimeoutMs(static_cast<uint32_t>(timeout));
    }
    value = manager->TimeoutMs();
    text = FormatText("%d", static_cast<int32_t>(value));
    return SnmpResult::Success;
}

uint32_t SuspendCommand(const SnmpKey::ComponentList&, std::u16string&, uint32_t&)
{
    // With no manager, nothing is created and the result is still Success.
    if (const auto manager = DllState().Manager())
        manager->Suspend();
    return SnmpResult::Success;
}

uint32_t RestartCommand(const SnmpKey::ComponentList&, std::u16string&, uint32_t&)
{
    if (const auto manager = DllState().Manager())
        manager->Restart();
    return SnmpResult::Success;
}

uint32_t ShutdownCommand(const SnmpKey::ComponentList&, std::u16string&, uint32_t&)
{
    // A command of another thread may still hold the manager; then it goes when that
    // command lets go of it.
    if (auto manager = DllState().TakeManager())
        manager->Suspend();
    return SnmpResult::Success;
}

uint32_t EncryptCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t&)
{
    std::u16string protectedText;
    // On failure the result is UnspecifiedError and `text` keeps whatever the caller passed in.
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
    // Protector() creates the protector on its first call, so this reference stays valid for the
    // rest of the command.
    auto& protector = DllState().Protector();
    std::u16string protectedText;
    if (!protector.Protect(SnmpKey::RestOfKey(components, 0), protectedText))
        return SnmpResult::UnspecifiedError;
    std::u16string roundTrip;
    protector.Unprotect(protectedText, roundTrip); // exercised once; the outcome is not used
    text = std::move(protectedText);
    return SnmpResult::Success;
}
