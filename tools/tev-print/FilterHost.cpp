/*
 * Turns a code from the query library into words for tev-print's messages. Two load-failure codes
 * and E_FAIL get fixed wording. Any other code is looked up as "Error.<code>" in the query
 * library's own table, and "code N" stands when the library cannot be opened, lacks
 * TevkSnmpDllMain or gives no text.
 */
#include "FilterHost.h"

#include "Bstr.h"
#include "SystemCodes.h"
#include "ZelCStringConversions.h"
#include "query/QueryLibrary.h"

#include <dlfcn.h>

std::string QueryCodeWords(const std::string& libraryFolder, uint32_t code)
{
    if (code == ERROR_DLL_INIT_FAILED || code == ERROR_DELAY_LOAD_FAILED)
        return "the printer query library " + std::string(kQueryLibraryFileName) + " cannot be loaded";
    if (code == static_cast<uint32_t>(E_FAIL))
        return "the filter library cannot tell where it was installed";
    std::string words = "code " + std::to_string(code);
    // Loaded by its full path, as the filter loads it; while the filter holds it, this is the
    // same library.
    void* library = libraryFolder.empty()
                        ? nullptr
                        : dlopen((libraryFolder + "/" + kQueryLibraryFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return words;
    if (const auto query = reinterpret_cast<TevkSnmpDllMainFunction>(dlsym(library, "TevkSnmpDllMain")))
    {
        // The key is the code in decimal: code 5 asks for u"Error.5". Only a zero status with
        // non-empty text replaces the fallback words.
        const std::u16string key = u"Error." + AtoW(std::to_string(code));
        char16_t* text = nullptr;
        uint32_t value = 0;
        if (query(key.c_str(), &text, &value) == 0 && text && *text)
            words = WtoA(text);
        SysFreeString(text);
    }
    dlclose(library);
    return words;
}
