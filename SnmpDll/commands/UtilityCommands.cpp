/*
 * Holds the utility command handlers. Each one takes the parsed key components and fills the text
 * and integer results. Handlers that need the shared SNMP manager get it through EnsureManager and
 * pass back any nonzero code from it unchanged. Suspend and Restart act only on a manager that
 * already exists and never create one. Shutdown removes the manager from the state. Encrypt,
 * Decrypt and EncryptTest run the state's protector on everything after the command name.
 */
#include "commands/UtilityCommands.h"

#include "WindowPropertyStore.h"
#include "base/ResultCodes.h"
#include "base/TextFormat.h"
#include "commands/SnmpDllState.h"
#include "transport/ZelIpAddress.h"

namespace {
// A longer wait would hold the command lock for weeks.
constexpr int32_t kLongestTimeoutMs = 60000;
} // namespace

uint32_t TestCommand(const SnmpKey::ComponentList&, std::u16string&, uint32_t&)
{
    // Only checks that a manager can be obtained, then lets it go. The EnsureManager code is the
    // result.
    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    return DllState().EnsureManager(manager);
}

uint32_t TimeoutCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t& value)
{
    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    if (const uint32_t code = DllState().EnsureManager(manager))
        return code;
    // A key such as "Timeout.1.2" carries more than one value and is rejected.
    if (components.size() > 2)
        return SnmpResult::KeyNotRecognized;
    if (components.size() == 2)
    {
        int32_t timeout = 0;
        // A value that is not a number or lies outside 1..60000, such as "Timeout.0" or
        // "Timeout.70000", is ignored silently. The call still succeeds and reports the current
        // timeout, just as plain "Timeout" does.
        if (SnmpKey::ToIndex(components[1], timeout) && timeout >= 1 && timeout <= kLongestTimeoutMs)
            manager->SetTimeoutMs(static_cast<uint32_t>(timeout));
    }
    value = manager->TimeoutMs();
    // The text gives the same number as value, in decimal.
    text = FormatText("%d", static_cast<int32_t>(value));
    return SnmpResult::Success;
}

uint32_t SuspendCommand(const SnmpKey::ComponentList&, std::u16string&, uint32_t&)
{
    // With no manager there is nothing to suspend, and the call still succeeds.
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
    // The input is every component after the command name, with dots kept. A failed protection
    // returns no text.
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

uint32_t HostCommand(const SnmpKey::ComponentList& components, std::u16string& text, uint32_t&)
{
    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    if (const uint32_t code = DllState().EnsureManager(manager))
        return code;
    ZelNetwork::CZelIpAddress address;
    // A resolver failure code is passed back unchanged, with no address text.
    if (const uint32_t code = ZelNetwork::ResolveHostName(SnmpKey::RestOfKey(components, 0), address))
        return code;
    text = address.ToAddressText();
    return SnmpResult::Success;
}

uint32_t WakeCommand(const SnmpKey::ComponentList& components, std::u16string&, uint32_t&)
{
    // The MAC is parsed before the manager is obtained, so a bad address fails without creating a
    // manager.
    const std::vector<uint8_t> mac = SnmpKey::ToMacBytes(SnmpKey::RestOfKey(components, 0));
    if (mac.empty())
        return SnmpResult::CantConvertMacAddress;
    std::shared_ptr<ZelSnmp::CSnmpManager> manager;
    if (const uint32_t code = DllState().EnsureManager(manager))
        return code;
    // A manager that reports itself stopped is refused before anything is sent.
    if (manager->IsStopped())
        return SnmpResult::GeneralFailure;
    return manager->SendWakeOnLan(mac, nullptr) ? SnmpResult::Success : SnmpResult::GeneralFailure;
}

uint32_t WindowNoPinToTaskBarCommand(const SnmpKey::ComponentList& components, std::u16string&, uint32_t&)
{
    if (components.size() < 2)
        return SnmpResult::MissingFinalKey;
    uint64_t window = 0;
    // Component 1 must parse as a window handle, and any later components are ignored.
    if (!SnmpKey::ToWindowHandle(components[1], window))
        return SnmpResult::InvalidArgument;
    try
    {
        std::unique_ptr<IPropertyStore> store;
        HRESULT result = SHGetPropertyStoreForWindow(window, store);
        // Failure HRESULTs are returned as raw values rather than SnmpResult codes.
        if (FAILED(result))
            return static_cast<uint32_t>(result);
        // The application model's "prevent pinning" property of the window.
        PROPERTYKEY preventPinning{};
        result = PSPropertyKeyFromString(u"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 9", preventPinning);
        if (FAILED(result))
            return static_cast<uint32_t>(result);
        CVariant on;
        on->vt = VT_BOOL;
        on->boolVal = 1;
        // S_OK is 0, so a successful set matches the success code.
        return static_cast<uint32_t>(store->SetValue(preventPinning, *on.Get()));
    }
    catch (...)
    {
        // An exception from the property store calls is reported as GeneralFailure.
        return SnmpResult::GeneralFailure;
    }
}
