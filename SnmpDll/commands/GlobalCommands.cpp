/*
 * Handles the global commands: the help listing, the component echo, the build stamp, error-text
 * lookup, and the community and MAC address settings kept in DllState(). Each command writes its
 * answer into text and, where there is a number, into value. Only ErrorCommand can fail, and only
 * on a missing or unconvertible number; every other command returns Success.
 */
#include "commands/GlobalCommands.h"

#include "BuildStamp.h"
#include "SystemMessages.h"
#include "base/ResultCodes.h"
#include "base/TextFormat.h"
#include "commands/SnmpDllState.h"

using namespace SnmpKey;

namespace {

// The "SnmpDll Error" texts are formatted into a buffer of 1027 units.
constexpr size_t kErrorTextLimit = 1026;

// Strips spaces and the units 0x09 to 0x0D (tab, line feeds, carriage return) from the end, such
// as a trailing CR LF on a system message.
void TrimTrailingSpace(std::u16string& text)
{
    while (!text.empty() && (text.back() == u' ' || (text.back() >= 0x09 && text.back() <= 0x0D)))
        text.pop_back();
}

} // namespace

const char16_t* BuildStamp() { return TEV_BUILD_STAMP; }

uint32_t HelpCommand(const ComponentList& components, std::u16string& text, uint32_t&)
{
    auto& help = DllState().m_Help;
    // BeginHelp takes the whole key, so a bare "?" leaves an empty prefix and gets the "Commands:"
    // header.
    help.BeginHelp(components);
    for (const char16_t* line : {u"DllBuild", u"Printers...", u"Agents...", u"Printer...", u"Agent...",
                                 u"SnmpCommunity", u"SnmpCommunity.[New Snmp community]", u"MacAddress",
                                 u"MacAddress.[New MacAddress]", u"Wake.[MacAddress]", u"Tev...", u"TevHeader...",
                                 u"Host    (returns this machines IpAddress)",
                                 u"Host.[HostName]    (returns HostNames's IpAddress)", u"Error.[Error number]",
                                 u"Timeout", u"Timeout.[milliseconds]", u"Suspend", u"Shutdown", u"Restart",
                                 u"Encrypt", u"Decrypt", u"WindowNoPinToTaskBar"})
        help.AddHelpLine(line);
    text = help.FinishHelp();
    return SnmpResult::Success;
}

// For "k.a.b" the text is "KeysTest:\n\tk\ta\tb" and value is 3, the component count including
// "k".
uint32_t KeysTestCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    text = u"KeysTest:\n";
    for (const auto& component : components)
    {
        text.push_back(u'\t');
        text += component;
    }
    value = static_cast<uint32_t>(components.size());
    return SnmpResult::Success;
}

uint32_t DllBuildCommand(const ComponentList&, std::u16string& text, uint32_t&)
{
    text = BuildStamp();
    return SnmpResult::Success;
}

uint32_t ErrorCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    if (components.size() < 2)
        return SnmpResult::MissingFinalKey;
    int32_t number = 0;
    // Only the second component is read. "Error.5" gives 5; text that is not a signed decimal
    // gives CantConvertIndex.
    if (!ToIndex(components[1], number))
        return SnmpResult::CantConvertIndex;
    // A negative number becomes its two's-complement bits, so "Error.-1" gives 0xFFFFFFFF. This is
    // how codes with the high bit set can be asked for.
    const auto code = static_cast<uint32_t>(number);

    // Library codes report the number with LibraryBit cleared, both in the text and in value.
    if (code & SnmpResult::LibraryBit)
    {
        const uint32_t withoutBit = code & ~SnmpResult::LibraryBit;
        if (const char16_t* message = SnmpResult::LibraryMessage(code))
            text = FormatText("SnmpDll Error %d: %s", static_cast<int32_t>(withoutBit), Narrow(message).c_str());
        else
            text = FormatText("SnmpDll Error %d: 0x%0x", static_cast<int32_t>(withoutBit), code);
        // Cuts the text to kErrorTextLimit units.
        if (text.size() > kErrorTextLimit)
            text.resize(kErrorTextLimit);
        value = withoutBit;
    }
    else if (code == SnmpResult::InvalidIndex)
    {
        text = FormatText("SnmpDll Error %d: %s", 1413, "Invalid Index");
        value = code;
    }
    else
    {
        std::u16string message;
        // When the system has no message for the code, the answer is just the hex code, still with
        // Success.
        if (FormatSystemMessage(code, message))
        {
            TrimTrailingSpace(message);
            text = FormatText("Error 0x%x: %s", code, Narrow(message).c_str());
        }
        else
            text = FormatText("Error 0x%x", code);
        value = code;
    }
    return SnmpResult::Success;
}

uint32_t SnmpCommunityCommand(const ComponentList& components, std::u16string& text, uint32_t&)
{
    auto& state = DllState();
    // RestOfKey from position 0 rejoins everything after the command word, so
    // "SnmpCommunity.my.comm" stores "my.comm" with its dot. Without a second component the
    // current value is only read.
    if (components.size() >= 2)
        state.m_Community = RestOfKey(components, 0);
    text = state.m_Community;
    return SnmpResult::Success;
}

uint32_t MacAddressCommand(const ComponentList& components, std::u16string& text, uint32_t&)
{
    auto& state = DllState();
    if (components.size() >= 2)
        state.m_MacAddress = ToMacBytes(RestOfKey(components, 0));
    text = MacText(state.m_MacAddress);
    return SnmpResult::Success;
}
