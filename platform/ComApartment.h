// Per-thread object-model initialisation. A thread joins an apartment kind with
// CoInitializeEx and leaves it with one CoUninitialize per successful call. Object calls in
// this system are direct calls, so the apartment is bookkeeping of the calling thread: it
// tells code whether the thread has been set up and in which kind, and asking for another
// kind than the thread already has is refused with RPC_E_CHANGED_MODE. Each library that
// links this layer keeps its own record of the threads that run its code.
#pragma once

#include "SystemCodes.h"

#include <cstdint>

constexpr uint32_t COINIT_MULTITHREADED = 0x0;
constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;

// S_OK for the thread's first initialisation, S_FALSE when it already has this kind (the
// call still counts and needs its CoUninitialize), RPC_E_CHANGED_MODE when it has the other
// kind (does not count), E_INVALIDARG for an unknown kind or a non-null reserved pointer.
HRESULT CoInitializeEx(void* reserved, uint32_t coinit);
// Ends one counted initialisation of the calling thread; extra calls do nothing.
void CoUninitialize();

// Whether the calling thread is initialised, and in which kind.
bool IsComInitialized();
uint32_t CurrentApartmentKind();
