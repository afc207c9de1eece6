// The agents that discovery found, in the order their first answer arrived, owned by the SNMP
// manager. Answers are added on the I/O worker threads while the command thread waits; the
// list's own lock guards the list and its agents on both sides.
#pragma once

#include "ber/ZelSnmpMessages.h"
#include "transport/ZelSnmpAgent.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ZelSnmp {

class CSnmpAgentList
{
public:
    // One discovery answer: the agent with the sender's address (port, flow info and scope id
    // dropped) is found or appended, then takes the answer's community, the receiving socket's
    // address as preferred adapter, and sysDescr.0 and sysName.0 where the answer has them.
    // Nothing happens while the list does not collect (see SetCollecting).
    void AddOrUpdateAgent(const CSnmpMessage& response, const ZelNetwork::CZelIpAddress& source,
                          const ZelNetwork::CZelIpAddress& receiving);

    // Answers are taken only while a discovery waits for them. Closing waits for an answer
    // being added, so no worker touches an agent once the command thread connects them.
    void SetCollecting(bool collecting);

    // Keeps only the agents whose description contains the text, compared in upper case; the
    // empty text keeps every agent.
    void FilterAgents(std::u16string_view text);

    // The agent at the index, or nullptr for a negative index or one past the end. The agent
    // stays until a filter or the list's end removes it.
    CSnmpAgent* AgentAt(int index);
    int GetCount();

    // "\nSnmp Agent List: count = %d", then "\n  %d:" (from 1) and the agent's information
    // for each agent, then "\n".
    std::u16string InfoText();

private:
    std::mutex m_Lock;
    std::vector<std::unique_ptr<CSnmpAgent>> m_Agents;
    bool m_Collecting = false;
};

} // namespace ZelSnmp
