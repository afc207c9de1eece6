// A typed value of the property bag: a type number and one 8-byte value. The type numbers are
// the ones the pipeline uses (VT_BSTR 8, VT_UI4 19, VT_BYREF 0x4000 ...). Layout: type
// (16-bit), three reserved 16-bit words, then the value: 16 bytes.
#pragma once

#include "Bstr.h"
#include "SystemCodes.h"
#include "Unknown.h"

#include <cstdint>

using VARTYPE = uint16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_BYREF = 0x4000;

struct VARIANT
{
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union
    {
        int32_t lVal;       // VT_I4
        uint32_t ulVal;     // VT_UI4
        int16_t iVal;       // VT_I2
        int16_t boolVal;    // VT_BOOL: -1 true, 0 false
        BSTR bstrVal;       // VT_BSTR, owned
        IUnknown* punkVal;  // VT_UNKNOWN and VT_DISPATCH, owned reference
        void* byref;        // VT_BYREF, borrowed
    };
};
static_assert(sizeof(VARIANT) == 16);

// Sets the type to VT_EMPTY.
void VariantInit(VARIANT* value);
// Frees an owned text, releases an owned reference, then sets the type to VT_EMPTY.
HRESULT VariantClear(VARIANT* value);
// Clears target, then copies source into it (a new text, a new reference).
// E_OUTOFMEMORY when the text cannot be copied (target stays empty).
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

// The interface pointer of a VT_UNKNOWN or VT_DISPATCH value, else null.
IUnknown* VariantInterface(const VARIANT& value);

// A VARIANT that clears itself.
class CVariant
{
public:
    CVariant() { VariantInit(&m_Value); }
    ~CVariant() { VariantClear(&m_Value); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;

    VARIANT* Get() { return &m_Value; }
    const VARIANT* Get() const { return &m_Value; }
    VARIANT* operator->() { return &m_Value; }
    const VARIANT* operator->() const { return &m_Value; }

private:
    VARIANT m_Value;
};
