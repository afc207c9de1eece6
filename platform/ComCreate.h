// Making an object by its class identifier, for the classes this platform layer provides: the
// XML reader (CLSID_SAXXMLReader60, SaxReader.h).
#pragma once

#include "Guid.h"
#include "SystemCodes.h"
#include "Unknown.h"

#include <cstdint>

// Any kind of server: in the process, a local or a remote one.
constexpr uint32_t CLSCTX_ALL = 0x17;

// A new object of the class with the creator's reference in *out. E_POINTER for a null out;
// CO_E_NOTINITIALIZED when the calling thread has not joined an apartment; CLASS_E_NOAGGREGATION
// for an outer object; REGDB_E_CLASSNOTREG for a class this layer does not have; E_NOINTERFACE
// when the object lacks riid (no object is left behind).
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, uint32_t context, REFIID riid, void** out);
