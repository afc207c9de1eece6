// The work of the library's exports: DllGetClassObject hands out the filter object itself
// (there is no class factory), DllCanUnloadNow tells whether any filter object, or a thread of
// one, is alive.
#pragma once

#include "Guid.h"
#include "SystemCodes.h"

// E_POINTER without out; CLASS_E_CLASSNOTAVAILABLE for an identifier other than the three
// filter classes; E_OUTOFMEMORY when the object cannot be made; otherwise the new object's
// answer to interfaceId (the object lives on only when that succeeded).
HRESULT GetFilterClassObject(REFCLSID classId, REFIID interfaceId, void** out);

// S_OK when no filter object is alive and no thread of one still runs the library's code (such
// a thread is awaited), S_FALSE otherwise.
HRESULT CanUnloadFilterLibrary();
