// The calling thread's last system error code: set by the platform calls that report failure
// by a false or null result, read by the code that wants to know why.
#pragma once

#include <cstdint>

uint32_t GetLastError();
void SetLastError(uint32_t code);
