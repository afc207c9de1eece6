// The calling thread's last system error code: set by the platform calls that report failure
// by a false or null result, read by the code that wants to know why.
//
// One value per thread serves the whole process, as on the platform the filters were made for:
// a spooler call that the host program serves (Spooler.h) sets the code its caller in the filter
// library reads. Each module carries its own copy of this layer, so the host offers its slot by
// exporting the C function TevThreadLastError, and every module uses that one when it exists.
#pragma once

#include <cstdint>

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The function a host exports (with C linkage) to offer the calling thread's slot.
inline constexpr char kProcessLastErrorSymbol[] = "TevThreadLastError";
using ProcessLastErrorFunction = uint32_t* (*)();
// This module's own slot of the calling thread.
uint32_t* ModuleThreadLastError();
// The system error code for an errno value of the calls below the platform layer.
uint32_t SystemErrorOfErrno(int error);
