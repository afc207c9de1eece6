// The exports of TevV4Win-filter.so and its load and unload hooks. Identifiers come by
// reference, that is as pointers to 16-byte values, so a caller written in C can use them.
#include "frame/FilterModule.h"
#include "server/FilterClassObject.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID classId, REFIID interfaceId,
                                                                           void** object)
{
    return GetFilterClassObject(classId, interfaceId, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return CanUnloadFilterLibrary();
}

namespace {

__attribute__((constructor)) void OnLibraryLoad()
{
    try
    {
        FilterProcessAttach();
    }
    catch (...)
    {
    }
}

__attribute__((destructor)) void OnLibraryUnload()
{
    try
    {
        FilterProcessDetach();
    }
    catch (...)
    {
    }
}

} // namespace
