// Arbitrary UTF-16 keys through the export, limited to the global commands that need no
// network (the input decides the command word from a fixed list, the rest is free).
#include "Bstr.h"
#include "commands/TevkSnmpDllMain.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool keySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 1) == 0; }();
    (void)keySet;
    static const char16_t* const kCommands[] = {u"?", u"k", u"DllBuild", u"Error", u"SnmpCommunity", u"MacAddress",
                                                 u"Encrypt", u"Decrypt", u"EncryptTest", u"", u"Nothing"};
    if (size < 1)
        return 0;
    std::u16string key = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    for (size_t i = 1; i + 1 < size; i += 2)
    {
        char16_t unit;
        std::memcpy(&unit, data + i, sizeof unit);
        if (unit == 0)
            unit = u'.';
        key.push_back(unit);
    }
    char16_t* text = nullptr;
    uint32_t value = 0;
    const uint32_t code = TevkSnmpDllMain(key.c_str(), &text, &value);
    if (code != 0 && text)
        std::abort(); // a failed command never returns text
    SysFreeString(text);
    return 0;
}
