/*
 * Loads a filter library with dlopen and forwards calls to its two exports. The handle and both
 * function pointers are shared state: the constructor fills them, GetClassObject and CanUnloadNow
 * read them, and Unload clears all three at once, but only after the library's DllCanUnloadNow
 * agrees.
 */
#include "FilterLibrary.h"

#include <dlfcn.h>

CFilterLibrary::CFilterLibrary(const std::string& path)
{
    if (path.empty() || path[0] != '/')
    {
        m_Error = "not a full path: " + path;
        return;
    }
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // in a later call.
    m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle)
    {
        const char* error = dlerror();
        m_Error = error ? error : "cannot load " + path;
        return;
    }
    m_GetClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(m_Handle, "DllGetClassObject"));
    m_CanUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(m_Handle, "DllCanUnloadNow"));
    // A library that lacks an export keeps its handle open here; the destructor's Unload closes
    // it.
    if (!Loaded())
        m_Error = "the library lacks DllGetClassObject or DllCanUnloadNow: " + path;
}

CFilterLibrary::~CFilterLibrary()
{
    Unload();
}

HRESULT CFilterLibrary::GetClassObject(REFCLSID classId, REFIID interfaceId, void** object) const
{
    if (!m_GetClassObject)
        return E_FAIL;
    return m_GetClassObject(classId, interfaceId, object);
}

HRESULT CFilterLibrary::CanUnloadNow() const
{
    // With no export to ask, the library counts as unloadable, so Unload can still close a handle
    // whose exports were not found.
    if (!m_CanUnloadNow)
        return S_OK;
    return m_CanUnloadNow();
}

bool CFilterLibrary::Unload()
{
    if (!m_Handle)
        return true;
    // Unloading code that a live object still runs would pull it from under that object.
    if (CanUnloadNow() != S_OK)
        return false;
    // Clearing the pointers makes Loaded false and GetClassObject return E_FAIL after unloading.
    dlclose(m_Handle);
    m_Handle = nullptr;
    m_GetClassObject = nullptr;
    m_CanUnloadNow = nullptr;
    return true;
}
