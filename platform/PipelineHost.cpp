/*
 * Implements the host objects a filter is given. The property bag keeps owned VARIANT copies in a
 * name-ordered map under a mutex. The negotiation object hands out the reader and writer
 * references it was built with. The manager control records shutdown reasons and counts finished
 * calls, so the host can read them afterwards.
 */
#include "PipelineHost.h"

CPipelinePropertyBag::~CPipelinePropertyBag()
{
    // The map holds raw VARIANTs that own their strings and references, so each one must be
    // cleared before the map frees it.
    for (auto& [name, value] : m_Values)
        VariantClear(&value);
}

HRESULT CPipelinePropertyBag::AddProperty(const char16_t* name, const VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    // The copy is made before taking the lock, so allocating a string or adding a reference does
    // not hold up other callers; a failed copy leaves the bag unchanged.
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT result = VariantCopy(&copy, value);
    if (FAILED(result))
        return result;
    std::lock_guard lock(m_Lock);
    // try_emplace stores the VARIANT's bits, which moves ownership of the copy into the map; for a
    // name already present, the old value is cleared before the copy takes its place.
    auto [entry, added] = m_Values.try_emplace(name, copy);
    if (!added)
    {
        VariantClear(&entry->second);
        entry->second = copy;
    }
    return S_OK;
}

HRESULT CPipelinePropertyBag::GetProperty(const char16_t* name, VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    // Cleared before the lookup, so a missing name leaves value empty; value must already hold an
    // initialised VARIANT.
    VariantClear(value);
    std::lock_guard lock(m_Lock);
    const auto found = m_Values.find(name);
    if (found == m_Values.end())
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return VariantCopy(value, &found->second);
}

BOOL CPipelinePropertyBag::DeleteProperty(const char16_t* name)
{
    if (!name)
        return FALSE;
    std::lock_guard lock(m_Lock);
    const auto found = m_Values.find(name);
    if (found == m_Values.end())
        return FALSE;
    // Erasing the entry alone would not release what the VARIANT owns.
    VariantClear(&found->second);
    m_Values.erase(found);
    return TRUE;
}

HRESULT CPipelinePropertyBag::AddString(const char16_t* name, std::u16string_view text)
{
    CVariant value;
    value->vt = VT_BSTR;
    // Passing the length keeps embedded null characters; a failed allocation is reported rather
    // than stored.
    value->bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    if (!value->bstrVal)
        return E_OUTOFMEMORY;
    return AddProperty(name, value.Get());
}

HRESULT CPipelinePropertyBag::AddNumber(const char16_t* name, uint32_t number)
{
    CVariant value;
    value->vt = VT_UI4;
    value->ulVal = number;
    return AddProperty(name, value.Get());
}

HRESULT CPipelinePropertyBag::AddPointer(const char16_t* name, void* pointer)
{
    CVariant value;
    value->vt = VT_BYREF;
    value->byref = pointer;
    return AddProperty(name, value.Get());
}

HRESULT CPipelinePropertyBag::AddInterface(const char16_t* name, IUnknown* object)
{
    VARIANT value;
    VariantInit(&value);
    // Borrowed for the copy only: AddProperty takes its own reference.
    value.vt = VT_UNKNOWN;
    value.punkVal = object;
    return AddProperty(name, &value);
}

CFilterCommunicator::CFilterCommunicator(IUnknown* reader, IUnknown* writer) : m_Reader(reader), m_Writer(writer)
{
}

HRESULT CFilterCommunicator::RequestReader(void** reader)
{
    if (!reader)
        return E_POINTER;
    *reader = nullptr;
    if (!m_Reader)
        return E_NOINTERFACE;
    *reader = CComRef<IUnknown>(m_Reader).Detach();
    return S_OK;
}

HRESULT CFilterCommunicator::RequestWriter(void** writer)
{
    if (!writer)
        return E_POINTER;
    *writer = nullptr;
    if (!m_Writer)
        return E_NOINTERFACE;
    *writer = CComRef<IUnknown>(m_Writer).Detach();
    return S_OK;
}

HRESULT CPipelineManagerControl::RequestShutdown(HRESULT reason, IImgErrorInfo* errorInfo)
{
    std::lock_guard lock(m_Lock);
    // Every request is kept in arrival order, repeats included; errorInfo is not stored.
    m_ShutdownRequests.push_back(reason);
    return S_OK;
}

HRESULT CPipelineManagerControl::FilterFinished()
{
    ++m_Finished;
    return S_OK;
}

std::vector<HRESULT> CPipelineManagerControl::ShutdownRequests() const
{
    std::lock_guard lock(m_Lock);
    // Returns a copy taken under the lock, so the host can read while the filter may still append.
    return m_ShutdownRequests;
}
