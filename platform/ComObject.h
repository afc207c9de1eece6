// Base of this system's own objects that serve one interface: an interlocked reference count
// that starts at 1 (the creator's reference) and a QueryInterface that answers IUnknown, the
// interface and the interfaces it derives from (listed as Bases). The implementation's own
// virtual destructor comes after the interface's operations, so the interface layout stays.
#pragma once

#include "Unknown.h"

#include <atomic>

template <typename Interface, typename... Bases>
class CComObject : public Interface
{
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid == IUnknown::kIid || riid == Interface::kIid || ((riid == Bases::kIid) || ...))
        {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    ULONG AddRef() override { return m_RefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG Release() override
    {
        const ULONG count = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    CComObject() = default;
    virtual ~CComObject() = default;

private:
    std::atomic<ULONG> m_RefCount{1};
};

// Creates an object of an implementation and hands over the creator's reference.
template <typename Object, typename... Args>
CComRef<Object> MakeComObject(Args&&... args)
{
    return CComRef<Object>::Adopt(new Object(std::forward<Args>(args)...));
}
