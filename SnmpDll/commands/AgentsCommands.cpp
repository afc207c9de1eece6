#include "commands/AgentsCommands.h"

#include "base/ResultCodes.h"
#include "commands/SnmpDllState.h"
#include "transport/ZelSnmpDiscovery.h"

using SnmpKey::ComponentList;
using SnmpKey::KeyHash;
using ZelSnmp::CSnmpAgent;
using ZelSnmp::CSnmpManager;

namespace {

// How long discovery listens for answers before it connects the printers it heard.
constexpr uint32_t kSearchWaitMs = 1000;

uint32_t Help(const ComponentList& components, std::u16string& text)
{
    auto& help = DllState().m_Help;
    help.BeginHelp(components);
    for (const char16_t* line : {u"Search.[filter]", u"Count", u"Info", u"[#].Name", u"[#].Description",
                                 u"[#].Location", u"[#].IpAddress", u"[#].MacAddress", u"[#].SnmpCommunity",
                                 u"[#].Info"})
        help.AddHelpLine(line);
    text = help.FinishHelp();
    return SnmpResult::Success;
}

uint32_t Search(CSnmpManager& manager, const ComponentList& components, uint32_t& value)
{
    const std::u16string& community = DllState().m_Community;
    manager.SetCommunity(community.empty() ? u"public" : community);
    const uint32_t r = ZelSnmp::DiscoverAgents(manager, kSearchWaitMs);
    value = static_cast<uint32_t>(manager.AgentList().GetCount());
    if (r != 0)
        return r;
    // Every part after "Search": a filter may hold dots.
    const std::u16string filter = SnmpKey::RestOfKey(components, 1);
    if (!filter.empty())
    {
        manager.AgentList().FilterAgents(filter);
        value = static_cast<uint32_t>(manager.AgentList().GetCount());
    }
    return SnmpResult::Success;
}

// "[#].[item]": one field of the agent at the index.
uint32_t AgentItem(CSnmpManager& manager, const ComponentList& components, std::u16string& text)
{
    int32_t index = 0;
    if (!SnmpKey::ToIndex(components[1], index))
        return SnmpResult::CantConvertIndex;
    // Commands are serialized and workers add agents only during a discovery, so the agent
    // can be read after the list's lock is left.
    const CSnmpAgent* agent = manager.AgentList().AgentAt(index);
    if (!agent)
        return SnmpResult::InvalidIndex;
    if (components.size() < 3)
        return SnmpResult::MissingFinalKey;
    return AgentItemText(*agent, components[2], text) ? SnmpResult::Success : SnmpResult::KeyNotRecognized;
}

} // namespace

bool AgentItemText(const CSnmpAgent& agent, std::u16string_view item, std::u16string& text)
{
    switch (KeyHash(item))
    {
    case KeyHash(u"Info"): text = ZelSnmp::AgentInfoText(agent); return true;
    case KeyHash(u"Name"): text = agent.m_Name; return true;
    case KeyHash(u"Description"): text = agent.m_Description; return true;
    case KeyHash(u"Location"): text = agent.m_Location; return true;
    case KeyHash(u"IpAddress"): text = agent.m_Address.ToAddressText(); return true;
    case KeyHash(u"MacAddress"): text = ZelNetwork::MacToText(agent.m_MacAddress); return true;
    case KeyHash(u"SnmpCommunity"): text = agent.m_Community; return true;
    default: return false;
    }
}

uint32_t AgentsCommand(const ComponentList& components, std::u16string& text, uint32_t& value)
{
    std::shared_ptr<CSnmpManager> manager;
    if (DllState().EnsureManager(manager) != 0)
        return SnmpResult::GeneralFailure;
    // An empty sub-key ("Printers.") names nothing either; read as an index it would be 0.
    if (components.size() < 2 || components[1].empty())
        return SnmpResult::MissingFinalKey;

    switch (KeyHash(components[1]))
    {
    case KeyHash(u"?"): return Help(components, text);
    case KeyHash(u"Info"): text = manager->AgentList().InfoText(); return SnmpResult::Success;
    case KeyHash(u"Count"): value = static_cast<uint32_t>(manager->AgentList().GetCount()); return SnmpResult::Success;
    case KeyHash(u"Search"): return Search(*manager, components, value);
    default: return AgentItem(*manager, components, text);
    }
}
