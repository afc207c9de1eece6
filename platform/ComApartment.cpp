/*
 * Keeps a per-thread count and kind of initialisation. The first CoInitializeEx fixes the kind,
 * and later calls of the same kind only raise the count.
 */
#include "ComApartment.h"

namespace {

struct ApartmentState
{
    uint32_t count = 0;
    // The kind keeps its last value after the count drops to zero, so it means something only
    // while IsComInitialized is true.
    uint32_t kind = COINIT_MULTITHREADED;
};

thread_local ApartmentState t_Apartment;

} // namespace

HRESULT CoInitializeEx(void* reserved, uint32_t coinit)
{
    if (reserved || (coinit != COINIT_MULTITHREADED && coinit != COINIT_APARTMENTTHREADED))
        return E_INVALIDARG;
    if (t_Apartment.count == 0)
    {
        t_Apartment.kind = coinit;
        t_Apartment.count = 1;
        return S_OK;
    }
    if (t_Apartment.kind != coinit)
        return RPC_E_CHANGED_MODE;
    ++t_Apartment.count;
    return S_FALSE;
}

void CoUninitialize()
{
    // Calls made at zero leave the count at zero rather than wrapping it.
    if (t_Apartment.count > 0)
        --t_Apartment.count;
}

bool IsComInitialized()
{
    return t_Apartment.count > 0;
}

uint32_t CurrentApartmentKind()
{
    return t_Apartment.kind;
}
