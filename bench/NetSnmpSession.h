// One net-snmp library session to an agent (SNMPv2c, community public, 500 ms time-out and
// ten retries as our manager's defaults), for benchmarks that put net-snmp beside us.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>

namespace bench {

class CNetSnmpSession
{
public:
    explicit CNetSnmpSession(const std::string& address)
    {
        init_snmp("tev-bench");
        snmp_session session;
        snmp_sess_init(&session);
        session.peername = const_cast<char*>(address.c_str());
        session.version = SNMP_VERSION_2c;
        session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
        session.community_len = 6;
        session.timeout = 500000;
        session.retries = 10;
        m_Handle = snmp_open(&session);
    }
    ~CNetSnmpSession()
    {
        if (m_Handle)
            snmp_close(m_Handle);
    }
    CNetSnmpSession(const CNetSnmpSession&) = delete;
    CNetSnmpSession& operator=(const CNetSnmpSession&) = delete;

    // Null when the session did not open.
    snmp_session* Handle() const { return m_Handle; }

private:
    snmp_session* m_Handle = nullptr;
};

} // namespace bench
