/*
 * Owns the single process-wide CSnmpDllState and creates its members on first use. The SNMP
 * manager is handed out as shared references under its own lock, and the string protector is
 * created by the first caller of Protector().
 */
#include "commands/SnmpDllState.h"

namespace {
// Constructed at load, destroyed at unload (dlclose or process exit).
CSnmpDllState g_State;
} // namespace

CSnmpDllState& DllState() { return g_State; }

CSnmpDllState::~CSnmpDllState()
{
    // TakeManager releases the state's reference, so the manager is destroyed here only if no
    // command still holds one.
    TakeManager().reset();
    m_Protector.reset();
}

uint32_t CSnmpDllState::EnsureManager(std::shared_ptr<ZelSnmp::CSnmpManager>& manager)
{
    {
        std::lock_guard lock(m_ManagerReferenceLock);
        // The first caller creates the manager; every caller then runs Start on it.
        if (!m_Manager)
            m_Manager = std::make_shared<ZelSnmp::CSnmpManager>();
        manager = m_Manager;
    }
    // Start runs after the reference lock is released, so Manager() and TakeManager() from another
    // thread are not blocked by a slow start.
    return manager->Start() ? 0 : 0x80004005u;
}

std::shared_ptr<ZelSnmp::CSnmpManager> CSnmpDllState::Manager()
{
    std::lock_guard lock(m_ManagerReferenceLock);
    return m_Manager;
}

std::shared_ptr<ZelSnmp::CSnmpManager> CSnmpDllState::TakeManager()
{
    std::lock_guard lock(m_ManagerReferenceLock);
    return std::move(m_Manager);
}

CZelStringProtector& CSnmpDllState::Protector()
{
    if (!m_Protector)
        m_Protector = std::make_unique<CZelStringProtector>();
    return *m_Protector;
}
