#include "ThreadError.h"

#include <dlfcn.h>

namespace {

uint32_t& Slot()
{
    // Looked up once: the host program is there before any module it loads.
    static const auto processSlot =
        reinterpret_cast<ProcessLastErrorFunction>(dlsym(RTLD_DEFAULT, kProcessLastErrorSymbol));
    if (processSlot)
        if (uint32_t* slot = processSlot())
            return *slot;
    return *ModuleThreadLastError();
}

} // namespace

uint32_t* ModuleThreadLastError()
{
    thread_local uint32_t lastError = 0;
    return &lastError;
}

uint32_t GetLastError()
{
    return Slot();
}

void SetLastError(uint32_t code)
{
    Slot() = code;
}
