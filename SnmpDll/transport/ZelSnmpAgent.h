// One SNMP agent (printer) as the library sees it, the answer to its system-group query, and
// the agent's information text.
#pragma once

#include "ber/ZelTableEntry.h"
#include "transport/ZelIpAddress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZelSnmp {

class CSnmpAgent
{
public:
    virtual ~CSnmpAgent() = default;

    // All-zero address, empty texts and MAC, version -1, no preferred adapter.
    void Reset() { *this = CSnmpAgent(); }

    ZelNetwork::CZelIpAddress m_Address; // port 0
    std::u16string m_Description;        // sysDescr
    std::u16string m_Name;               // sysName
    std::u16string m_Location;           // sysLocation
    std::vector<uint8_t> m_MacAddress;   // ifPhysAddress of interface 1
    std::u16string m_Community;
    int32_t m_Version = -1; // -1 undetermined, 0 SNMPv1, 1 SNMPv2c
    std::u16string m_UpTime; // sysUpTime as TimeTicks text
    // The local adapter address through which the agent last answered; all zeros when none.
    ZelNetwork::CZelIpAddress m_PreferredAdapter;
};

// The system group of an agent: sysDescr.0, sysUpTime.0, sysName.0, sysLocation.0 and
// ifPhysAddress.1. Decoding never fails; a missing object leaves its field empty.
class CSnmpAgentSysInfo : public CTableEntryBase
{
public:
    static constexpr const char16_t* kSysDescr = u"1.3.6.1.2.1.1.1.0";
    static constexpr const char16_t* kSysUpTime = u"1.3.6.1.2.1.1.3.0";
    static constexpr const char16_t* kSysName = u"1.3.6.1.2.1.1.5.0";
    static constexpr const char16_t* kSysLocation = u"1.3.6.1.2.1.1.6.0";
    static constexpr const char16_t* kIfPhysAddress1 = u"1.3.6.1.2.1.2.2.1.6.1";

    std::u16string TableName() const override { return u"SnmpAgentSysInfo"; }
    void AppendRequestOids(CSnmpVarbindList& request) const override;
    HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1 = -1, int index2 = -1) override;
    void Dump(std::u16string& text) const override;

    std::u16string m_Description;
    std::u16string m_UpTime;
    std::u16string m_SysName;
    std::u16string m_Location;
    std::vector<uint8_t> m_MacAddress;
};

// "\n      SysName: ..." and the further lines of an agent's information.
std::u16string AgentInfoText(const CSnmpAgent& agent);

} // namespace ZelSnmp
