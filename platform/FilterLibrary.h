// A filter library loaded by the host: its two exports, DllGetClassObject (the filter object
// itself for a class identifier) and DllCanUnloadNow (S_OK once no object of it is alive).
#pragma once

#include "Guid.h"
#include "SystemCodes.h"

#include <string>

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID classId, REFIID interfaceId, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

class CFilterLibrary
{
public:
    // Loads the library at path (a full path: nothing is searched for).
    explicit CFilterLibrary(const std::string& path);
    // Unloads it (see Unload).
    ~CFilterLibrary();
    CFilterLibrary(const CFilterLibrary&) = delete;
    CFilterLibrary& operator=(const CFilterLibrary&) = delete;

    // False when the library could not be loaded or lacks an export; Error() says why.
    bool Loaded() const { return m_GetClassObject && m_CanUnloadNow; }
    const std::string& Error() const { return m_Error; }

    // E_FAIL when not loaded.
    HRESULT GetClassObject(REFCLSID classId, REFIID interfaceId, void** object) const;
    HRESULT CanUnloadNow() const;

    // Unloads only when the library says it can (no live object); true when unloaded.
    bool Unload();

private:
    void* m_Handle = nullptr;
    DllGetClassObjectFunction m_GetClassObject = nullptr;
    DllCanUnloadNowFunction m_CanUnloadNow = nullptr;
    std::string m_Error;
};
