/*
 * Answers the "TevHeader" keys by listing help, storing one job header setting, or building the
 * job ticket from the stored settings and the printer data. The check for a family printer comes
 * before any subkey, so even "?" fails without one. Settings live in the shared DllState, so each
 * Set changes what every later Get returns, until another Set replaces that value.
 */
#include "commands/TevHeaderCommands.h"

#include "base/ResultCodes.h"
#include "commands/SnmpDllState.h"
#include "commands/TevCommands.h"
#include "header/PrintJobXml.h"

#include <initializer_list>
#include <vector>

using SnmpKey::ComponentList;
using SnmpKey::KeyHash;

namespace {

// TLines is any range of char16_t pointers, here a vector or an initializer list. BeginHelp must
// come first and FinishHelp last, because the help builder is shared state in DllState.
template <class TLines>
uint32_t Help(const ComponentList& components, const TLines& lines, std::u16string& text)
{
    auto& help = DllState().m_Help;
    help.BeginHelp(components);
    for (const auto& line : lines)
        help.AddHelpLine(line);
    text = help.FinishHelp();
    return SnmpResult::Success;
}

// Matches by KeyHash rather than by text, in the same way the dispatch switch matches. The first
// key in HeaderKeys() order wins, and null means that no key matched.
const HeaderKey* FindKey(const std::u16string& component)
{
    const uint32_t hash = KeyHash(component);
    for (const HeaderKey& key : HeaderKeys())
        if (KeyHash(key.m_Name) == hash)
            return &key;
    return nullptr;
}

// "TevHeader.Set.<key>.<value>": the value is every component after the key, dots included.
uint32_t SetCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    // Components 0 and 1 are "TevHeader" and "Set", so fewer than three means no key name was
    // given.
    if (components.size() < 3)
        return SnmpResult::MissingFinalKey;
    if (KeyHash(components[2]) == KeyHash(u"?"))
    {
        std::vector<const char16_t*> names;
        for (const HeaderKey& key : HeaderKeys())
            names.push_back(key.m_Name);
        return Help(components, names, text);
    }
    const HeaderKey* key = FindKey(components[2]);
    if (!key)
        return SnmpResult::KeyNotRecognized;

    JobHeaderSettings& settings = DllState().m_JobHeader;
    // For "TevHeader.Set.<key>.a.b" the joined value is "a.b". For "TevHeader.Set.<key>" it is
    // empty.
    std::u16string joined = SnmpKey::RestOfKey(components, 2);
    switch (key->m_Kind)
    {
    case HeaderValueKind::Text:
        // The key's pointer-to-member picks which field of the shared settings receives the value.
        // The same value is echoed back as the answer text.
        settings.*key->m_Text = joined;
        text = std::move(joined);
        return SnmpResult::Success;
    case HeaderValueKind::Password:
        // Answered with no text: a password is never echoed.
        settings.*key->m_Text = std::move(joined);
        return SnmpResult::Success;
    case HeaderValueKind::Integer:
    {
        // An empty number is reported the same way as a missing key name.
        if (joined.empty())
            return SnmpResult::MissingFinalKey;
        int32_t number = 0;
        if (!SnmpKey::ToIndex(joined, number))
            return SnmpResult::CantConvertIndex;
        settings.*key->m_Integer = number;
        // A negative number wraps in the unsigned result, so -1 is returned as 0xFFFFFFFF.
        value = static_cast<uint32_t>(number);
        text = std::move(joined); // as the caller wrote it, blanks and all
        return SnmpResult::Success;
    }
    }
    // Reached only when m_Kind holds a value outside the three handled kinds.
    return SnmpResult::KeyNotRecognized;
}

} // namespace

uint32_t TevHeaderCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    if (components.size() < 2)
        return SnmpResult::MissingFinalKey;
    auto& state = DllState();
    if (!IsTevPrinter(state.m_CurrentPrinter))
        return SnmpResult::NotConnectedToTev;
    switch (KeyHash(components[1]))
    {
    case KeyHash(u"?"): return Help(components, std::initializer_list<const char16_t*>{u"Get", u"Set..."}, text);
    case KeyHash(u"Set"): return SetCommand(components, text, value);
    case KeyHash(u"Get"):
        // Fields that no Set has touched go into the ticket as they stand in DllState.
        text = BuildPrintJobXml(state.m_JobHeader, state.m_PrinterData, JobTicketNamespace());
        return SnmpResult::Success;
    default: return SnmpResult::KeyNotRecognized;
    }
}
