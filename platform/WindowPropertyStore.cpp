/*
 * Gives no window a property store, always failing with E_NOTIMPL, and parses property keys
 * written as a braced identifier, blanks and a decimal property number.
 */
#include "WindowPropertyStore.h"

HRESULT SHGetPropertyStoreForWindow(uint64_t, std::unique_ptr<IPropertyStore>& store)
{
    store.reset();
    return E_NOTIMPL;
}

HRESULT PSPropertyKeyFromString(std::u16string_view text, PROPERTYKEY& key)
{
    constexpr size_t kGuidLength = 38;
    GUID fmtid{};
    if (text.size() < kGuidLength || !ParseGuid(text.substr(0, kGuidLength), fmtid))
        return E_INVALIDARG;
    std::u16string_view rest = text.substr(kGuidLength);
    size_t blanks = 0;
    while (blanks < rest.size() && (rest[blanks] == u' ' || rest[blanks] == u'\t'))
        ++blanks;
    rest.remove_prefix(blanks);
    // Ten digits at most keep pid below 10^10, so it cannot wrap before the UINT32_MAX check,
    // which refuses 4294967296.
    if (blanks == 0 || rest.empty() || rest.size() > 10)
        return E_INVALIDARG;
    uint64_t pid = 0;
    for (const char16_t c : rest)
    {
        if (c < u'0' || c > u'9')
            return E_INVALIDARG;
        pid = pid * 10 + static_cast<uint64_t>(c - u'0');
    }
    if (pid > UINT32_MAX)
        return E_INVALIDARG;
    key.fmtid = fmtid;
    key.pid = static_cast<uint32_t>(pid);
    return S_OK;
}
