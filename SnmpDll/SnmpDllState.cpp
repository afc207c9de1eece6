#include "SnmpDllState.h"

namespace {
// Constructed at load, destroyed at unload (dlclose or process exit).
CSnmpDllState g_State;
} // namespace

CSnmpDllState& DllState() { return g_State; }

CSnmpDllState::~CSnmpDllState() { m_Protector.reset(); }

CZelStringProtector& CSnmpDllState::Protector()
{
    if (!m_Protector)
        m_Protector = std::make_unique<CZelStringProtector>();
    return *m_Protector;
}
