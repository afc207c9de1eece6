/*
 * Builds the system-group query of an agent, decodes its answer, and turns the answer or an agent
 * into information text. AppendRequestOids lists the same five identifier constants that DecodeRow
 * reads back, so the two must change together. Dump and AgentInfoText only format fields that are
 * already filled, narrowing each UTF-16 text before FormatText.
 */
#include "transport/ZelSnmpAgent.h"

#include "base/TextFormat.h"

namespace ZelSnmp {

void CSnmpAgentSysInfo::AppendRequestOids(CSnmpVarbindList& request) const
{
    for (const char16_t* oid : {kSysDescr, kSysUpTime, kSysName, kSysLocation, kIfPhysAddress1})
        request.AddVarbind(oid);
}

HRESULT CSnmpAgentSysInfo::DecodeRow(const CSnmpVarbindList& varbinds, int, int)
{
    // Every field is emptied first, so an object the answer lacks leaves its field empty in a
    // reused entry instead of keeping an earlier answer's value.
    m_Description.clear();
    m_SysName.clear();
    m_Location.clear();
    m_MacAddress.clear();
    m_UpTime.clear();
    varbinds.GetText(kSysDescr, m_Description);
    varbinds.GetText(kSysName, m_SysName);
    varbinds.GetText(kSysLocation, m_Location);
    varbinds.GetBytes(kIfPhysAddress1, m_MacAddress);
    uint32_t ticks = 0;
    // The uptime text is made only when the TimeTicks value reads; otherwise m_UpTime stays empty.
    if (SUCCEEDED(varbinds.GetUnsigned(kSysUpTime, ticks)))
        m_UpTime = CBerDataTimeTicks(ticks).ToText();
    return S_OK;
}

void CSnmpAgentSysInfo::Dump(std::u16string& text) const
{
    text += FormatText("\n   Name: %s", Narrow(m_SysName).c_str());
    text += FormatText("\n   Description: %s", Narrow(m_Description).c_str());
    text += FormatText("\n   Location: %s", Narrow(m_Location).c_str());
    text += FormatText("\n   Uptime: %s", Narrow(m_UpTime).c_str());
    text += FormatText("\n   MAC Address: %s", Narrow(ZelNetwork::MacToText(m_MacAddress)).c_str());
}

std::u16string AgentInfoText(const CSnmpAgent& agent)
{
    std::u16string text = FormatText("\n      SysName: %s", Narrow(agent.m_Name).c_str());
    text += FormatText("\n      IpAddress: %s", Narrow(agent.m_Address.ToText()).c_str());
    text += FormatText("\n      SysDesc: %s", Narrow(agent.m_Description).c_str());
    // Location, uptime and MAC lines appear only when set; name, address and description are
    // printed even when empty.
    if (!agent.m_Location.empty())
        text += FormatText("\n      SysLocation: %s", Narrow(agent.m_Location).c_str());
    if (!agent.m_UpTime.empty())
        text += FormatText("\n      UpTime: %s", Narrow(agent.m_UpTime).c_str());
    if (!agent.m_MacAddress.empty())
        text += FormatText("\n      PhysicalAddress: %s", Narrow(ZelNetwork::MacToText(agent.m_MacAddress)).c_str());
    // An empty community is printed as two quote characters so the line never ends in a bare
    // colon.
    const std::string community = agent.m_Community.empty() ? "\"\"" : Narrow(agent.m_Community);
    text += FormatText("\n      SNMP Community: %s, SNMP Version: %s", community.c_str(),
                       Narrow(SnmpVersionText(agent.m_Version)).c_str());
    text += FormatText("\n      PreferredAdapterAddress: %s", Narrow(agent.m_PreferredAdapter.ToText()).c_str());
    return text;
}

} // namespace ZelSnmp
