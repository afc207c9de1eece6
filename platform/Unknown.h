// The root of every object interface that crosses a library boundary: identity by interface
// identifier and reference counting. Interfaces are abstract classes without data and without
// a virtual destructor, so an object's first word is its table of operations and the
// operations sit in declaration order, IUnknown's three first; a caller written in C can
// drive them through that table. Objects destroy themselves when the last reference goes.
#pragma once

#include "Guid.h"
#include "SystemCodes.h"

#include <cstdint>
#include <utility>

using ULONG = uint32_t;

class IUnknown
{
public:
    // Each interface names its identifier as kIid (a static member: no part of the layout).
    static constexpr IID kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");

    // A null out gives E_POINTER; otherwise *out is cleared first, and set with a new
    // reference on S_OK; an interface the object lacks gives E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
    // Both return the new count.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    IUnknown() = default;
    IUnknown(const IUnknown&) = default;
    IUnknown& operator=(const IUnknown&) = default;
    // Never deleted through an interface: Release owns destruction.
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;

// An owned reference to an interface: released when replaced or destroyed.
template <typename Interface>
class CComRef
{
public:
    CComRef() = default;
    CComRef(std::nullptr_t) {}
    // Adds a reference of its own.
    explicit CComRef(Interface* object) : m_Object(object)
    {
        if (m_Object)
            m_Object->AddRef();
    }
    CComRef(const CComRef& other) : CComRef(other.m_Object) {}
    CComRef(CComRef&& other) noexcept : m_Object(std::exchange(other.m_Object, nullptr)) {}
    ~CComRef() { Reset(); }

    CComRef& operator=(const CComRef& other)
    {
        CComRef(other).Swap(*this);
        return *this;
    }
    CComRef& operator=(CComRef&& other) noexcept
    {
        CComRef(std::move(other)).Swap(*this);
        return *this;
    }
    CComRef& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Takes over a reference the caller already holds (no AddRef).
    static CComRef Adopt(Interface* object)
    {
        CComRef ref;
        ref.m_Object = object;
        return ref;
    }

    void Reset()
    {
        if (Interface* object = std::exchange(m_Object, nullptr))
            object->Release();
    }
    void Swap(CComRef& other) noexcept { std::swap(m_Object, other.m_Object); }

    // Releases the current reference and gives the slot for an out parameter.
    Interface** Put()
    {
        Reset();
        return &m_Object;
    }
    // The same, as the untyped slot of calls that return an interface as void**.
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // Hands the reference to the caller.
    Interface* Detach() { return std::exchange(m_Object, nullptr); }

    Interface* Get() const { return m_Object; }
    Interface* operator->() const { return m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }

    // Asks the object for another interface; an empty reference gives E_POINTER.
    template <typename Other>
    HRESULT As(CComRef<Other>& result) const
    {
        result.Reset();
        if (!m_Object)
            return E_POINTER;
        return m_Object->QueryInterface(Other::kIid, result.PutVoid());
    }

private:
    Interface* m_Object = nullptr;
};
