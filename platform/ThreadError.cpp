/*
 * Keeps the last error code per thread. It prefers the slot exported by the host program, so all
 * modules share one value, and it maps errno values to system codes.
 */
#include "ThreadError.h"

#include "SystemCodes.h"

#include <cerrno>
#include <dlfcn.h>

namespace {

uint32_t& Slot()
{
    // Looked up once: the host program is there before any module it loads.
    static const auto processSlot =
        reinterpret_cast<ProcessLastErrorFunction>(dlsym(RTLD_DEFAULT, kProcessLastErrorSymbol));
    // A missing export, or a null slot returned by it, falls back to this module's thread-local
    // slot.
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

uint32_t SystemErrorOfErrno(int error)
{
    switch (error)
    {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
        return ERROR_FILE_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    default:
        // Any errno not listed above, 0 included, becomes ERROR_GEN_FAILURE.
        return ERROR_GEN_FAILURE;
    }
}
