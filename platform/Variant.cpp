/*
 * Manages the lifetime of VARIANT values: VariantInit empties one, VariantClear frees the text or
 * releases the interface it owns before emptying it, and VariantCopy empties the target and then
 * gives it its own copy of the source's text or its own reference.
 */
#include "Variant.h"

void VariantInit(VARIANT* value)
{
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->byref = nullptr;
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    switch (value->vt)
    {
    case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (value->punkVal)
            value->punkVal->Release();
        break;
    default:
        break;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source)
{
    if (!target || !source)
        return E_INVALIDARG;
    // Clearing a value that is also its own source would free the text before it is copied.
    if (target == source)
        return S_OK;
    VariantClear(target);
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal)
    {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    }
    else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal)
    {
        source->punkVal->AddRef();
    }
    *target = copy;
    return S_OK;
}

IUnknown* VariantInterface(const VARIANT& value)
{
    return value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH ? value.punkVal : nullptr;
}
