// The shell's per-window property store. This platform keeps no properties on windows, so
// getting a window's store always fails with E_NOTIMPL; the key parser works as on the
// system that has one, so callers go through their steps unchanged.
#pragma once

#include "Guid.h"
#include "SystemCodes.h"
#include "Variant.h"

#include <cstdint>
#include <memory>
#include <string_view>

// A property name: a format identifier and a property number.
struct PROPERTYKEY
{
    GUID fmtid;
    uint32_t pid;
};

class IPropertyStore
{
public:
    virtual ~IPropertyStore() = default;
    virtual HRESULT SetValue(const PROPERTYKEY& key, const VARIANT& value) = 0;
};

// The property store of the window with this handle: S_OK and the store, or a failure code
// with store empty. Always E_NOTIMPL here.
HRESULT SHGetPropertyStoreForWindow(uint64_t window, std::unique_ptr<IPropertyStore>& store);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} N": the braced identifier, white space, then the
// property number in decimal. E_INVALIDARG for anything else, key unchanged.
HRESULT PSPropertyKeyFromString(std::u16string_view text, PROPERTYKEY& key);
