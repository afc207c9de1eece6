#include "server/FilterClassObject.h"

#include "frame/DllLockManager.h"
#include "frame/FilterModule.h"
#include "postfilter/PostFilter.h"
#include "prefilter/PreFilter.h"
#include "prefilter/TestFilter.h"
#include "server/FilterClasses.h"

#include <new>

HRESULT GetFilterClassObject(REFCLSID classId, REFIID interfaceId, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IPrintPipelineFilter* filter = nullptr;
    try
    {
        if (classId == CLSID_PreFilter)
            filter = new PreFilter();
        else if (classId == CLSID_PostFilter)
            filter = new PostFilter();
        else if (classId == CLSID_TestFilter)
            filter = new TestFilter();
        else
            return CLASS_E_CLASSNOTAVAILABLE;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_FAIL;
    }
    // The creation reference goes; the object lives on only through what the query gave out.
    const HRESULT result = filter->QueryInterface(interfaceId, out);
    filter->Release();
    return result;
}

HRESULT CanUnloadFilterLibrary()
{
    if (DllLockManager::LockCount() != 0)
        return S_FALSE;
    // A ticket reader that destroyed its filter has gone past the count; what it runs of the
    // library after that ends with its thread.
    try
    {
        FilterModule().JoinEndingThreads();
    }
    catch (...)
    {
        return S_FALSE;
    }
    return DllLockManager::LockCount() == 0 ? S_OK : S_FALSE;
}
