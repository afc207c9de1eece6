/*
 * Counts live filter objects in one process-wide atomic, raised by each construction and lowered
 * by each destruction.
 */
#include "frame/DllLockManager.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_ModuleLockCount{0};
}

DllLockManager::DllLockManager()
{
    g_ModuleLockCount.fetch_add(1);
}

DllLockManager::~DllLockManager()
{
    g_ModuleLockCount.fetch_sub(1);
}

int32_t DllLockManager::LockCount()
{
    return g_ModuleLockCount.load();
}
