// The module lock count: the number of live filter objects. Every filter object holds one
// lock from construction to destruction; the library may be unloaded only at count 0.
#pragma once

#include <cstdint>

class DllLockManager
{
public:
    DllLockManager();
    ~DllLockManager();
    DllLockManager(const DllLockManager&) = delete;
    DllLockManager& operator=(const DllLockManager&) = delete;

    // Read atomically.
    static int32_t LockCount();
};
