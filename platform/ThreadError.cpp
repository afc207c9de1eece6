#include "ThreadError.h"

namespace {
thread_local uint32_t t_LastError = 0;
}

uint32_t GetLastError()
{
    return t_LastError;
}

void SetLastError(uint32_t code)
{
    t_LastError = code;
}
