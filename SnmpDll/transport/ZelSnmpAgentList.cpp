/*
 * Keeps the discovered agents in one list under one mutex: I/O workers add or update agents from
 * discovery answers while collecting is on, and the command thread filters, counts, indexes and
 * prints them. Agents are matched by address bytes alone, so answers from one host through
 * different ports or scope ids update one entry. Each agent is held by a unique_ptr, so a pointer
 * from AgentAt stays valid when later agents are appended and the vector grows.
 */
#include "transport/ZelSnmpAgentList.h"

#include "base/TextFormat.h"

#include <algorithm>
#include <cwctype>

namespace ZelSnmp {

using ZelNetwork::CZelIpAddress;

namespace {

// Upper case as the C library's character rules have it; surrogates stay as they are.
std::u16string ToUpperText(std::u16string_view text)
{
    std::u16string upper(text);
    for (char16_t& c : upper)
    {
        // Surrogate code units are skipped, so each half of a pair passes unchanged and characters
        // outside the basic plane are never upper-cased.
        if (c < 0xD800 || c > 0xDFFF)
            c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return upper;
}

// The family and address bytes alone: port, IPv6 flow info and scope id 0.
CZelIpAddress AddressOnly(const CZelIpAddress& address)
{
    if (address.IsIpv6())
        return CZelIpAddress::FromIpv6(address.Ipv6Bytes());
    if (address.IsIpv4())
        return CZelIpAddress::FromIpv4(address.Ipv4Bytes());
    // An address of neither family becomes the default address.
    return CZelIpAddress();
}

} // namespace

void CSnmpAgentList::AddOrUpdateAgent(const CSnmpMessage& response, const CZelIpAddress& source,
                                      const CZelIpAddress& receiving)
{
    const CZelIpAddress key = AddressOnly(source);

    std::lock_guard lock(m_Lock);
    // Checked under the lock, so once SetCollecting(false) has returned no answer can be added.
    if (!m_Collecting)
        return;
    auto it = std::find_if(m_Agents.begin(), m_Agents.end(),
                           [&key](const std::unique_ptr<CSnmpAgent>& agent) { return agent->m_Address.IsSameAddress(key); });
    CSnmpAgent* agent = nullptr;
    if (it == m_Agents.end())
    {
        auto added = std::make_unique<CSnmpAgent>();
        added->m_Address = key;
        agent = added.get();
        m_Agents.push_back(std::move(added));
    }
    else
        agent = it->get();

    // Each answer overwrites community and preferred adapter, so the latest answer wins;
    // description and name change only when the answer carries them.
    agent->m_Community = response.GetCommunity();
    agent->m_PreferredAdapter = AddressOnly(receiving);
    std::u16string text;
    if (SUCCEEDED(response.Varbinds().GetText(CSnmpAgentSysInfo::kSysDescr, text)))
        agent->m_Description = text;
    if (SUCCEEDED(response.Varbinds().GetText(CSnmpAgentSysInfo::kSysName, text)))
        agent->m_Name = text;
}

void CSnmpAgentList::SetCollecting(bool collecting)
{
    std::lock_guard lock(m_Lock);
    m_Collecting = collecting;
}

void CSnmpAgentList::FilterAgents(std::u16string_view text)
{
    // An empty filter returns before taking the lock. With a nonempty filter, an agent whose
    // description is empty is always removed; filter "laser" keeps "Office LASER 5" because both
    // become upper case.
    if (text.empty())
        return;
    const std::u16string wanted = ToUpperText(text);
    std::lock_guard lock(m_Lock);
    std::erase_if(m_Agents, [&wanted](const std::unique_ptr<CSnmpAgent>& agent) {
        return ToUpperText(agent->m_Description).find(wanted) == std::u16string::npos;
    });
}

CSnmpAgent* CSnmpAgentList::AgentAt(int index)
{
    std::lock_guard lock(m_Lock);
    // The pointer is used after the lock is released; it stays valid only until a filter removes
    // that agent.
    if (index < 0 || static_cast<size_t>(index) >= m_Agents.size())
        return nullptr;
    return m_Agents[static_cast<size_t>(index)].get();
}

int CSnmpAgentList::GetCount()
{
    std::lock_guard lock(m_Lock);
    return static_cast<int>(m_Agents.size());
}

std::u16string CSnmpAgentList::InfoText()
{
    std::lock_guard lock(m_Lock);
    std::u16string text = FormatText("\nSnmp Agent List: count = %d", static_cast<int>(m_Agents.size()));
    int number = 1;
    for (const auto& agent : m_Agents)
    {
        text += FormatText("\n  %d:", number++);
        text += AgentInfoText(*agent);
    }
    text += u"\n";
    return text;
}

} // namespace ZelSnmp
