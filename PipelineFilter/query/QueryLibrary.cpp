/*
 * Binds the process to the query library. Load opens it from the recorded filter file's folder and
 * binds its export; CallQuery and the wrappers built on it call that export under the shared lock.
 * UseExport and Unload change the binding under the exclusive lock. Load reads the atomic flag
 * without locking and checks it again under the lock, so racing threads open the library once.
 * Each wrapper turns an exception into E_FAIL.
 */
#include "query/QueryLibrary.h"

#include "Bstr.h"
#include "SystemCodes.h"
#include "ZelCStringConversions.h"
#include "base/LibraryObject.h"

#include <charconv>
#include <memory>
#include <dlfcn.h>

namespace {

constexpr uint32_t kFailed = static_cast<uint32_t>(E_FAIL);

struct CBstrFree
{
    void operator()(char16_t* text) const { SysFreeString(text); }
};
using CBstrHolder = std::unique_ptr<char16_t, CBstrFree>;

// One call of the export; the caller holds the binding's lock. Both texts are freed on every
// way out.
uint32_t CallExport(TevkSnmpDllMainFunction function, std::u16string_view key, std::u16string& text, uint32_t* value)
{
    text.clear();
    if (!function)
        return ERROR_DLL_INIT_FAILED;
    // The key's length in bytes, plus one terminating unit, must fit in 32 bits; a longer key
    // gives E_FAIL.
    if (key.size() > UINT32_MAX / sizeof(char16_t) - 1)
        return kFailed;
    const CBstrHolder keyText(SysAllocStringLen(key.data(), static_cast<uint32_t>(key.size())));
    if (!keyText)
        return kFailed;
    BSTR answer = nullptr;
    uint32_t integer = 0;
    const uint32_t code = function(keyText.get(), &answer, &integer);
    // The answer is owned before the code is checked, so it is freed when the export fails too.
    const CBstrHolder result(answer);
    if (code != 0)
        return code;
    // On success a null answer leaves text empty.
    if (result)
        text.assign(result.get());
    if (value)
        *value = integer;
    return code;
}

// The folder of a file's full path, with its last "/".
std::string FolderOf(const std::string& path)
{
    // Example: "/usr/lib/x/f.so" gives "/usr/lib/x/", while a bare "f.so" gives an empty folder,
    // which Load refuses.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

CQueryLibrary::~CQueryLibrary()
{
    Unload();
}

void CQueryLibrary::RecordFilterFile(std::string path)
{
    std::unique_lock lock(m_Lock);
    m_FilterFile = std::move(path);
}

uint32_t CQueryLibrary::Load()
{
    if (m_Loaded.load())
        return 0;
    try
    {
        std::unique_lock lock(m_Lock);
        if (m_FilterFile.empty())
            return kFailed;
        if (m_Loaded.load())
            return 0;
        // Cleared first so that a failure below leaves no export bound.
        m_Export.store(nullptr);
        // Only a full path: a file that is not in the filter's own folder is never loaded.
        const std::string folder = FolderOf(m_FilterFile);
        // A folder not starting with "/" would make dlopen resolve the path from the current
        // directory, so only an absolute folder is used.
        if (folder.empty() || folder[0] != '/')
            return ERROR_DELAY_LOAD_FAILED;
        void* module = dlopen((folder + kQueryLibraryFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return ERROR_DELAY_LOAD_FAILED;
        // Marked loaded before the export is looked up: when the export is missing, later Loads
        // return 0 while every call gets ERROR_DLL_INIT_FAILED.
        m_Module = module;
        m_Loaded.store(true);
        const auto function = reinterpret_cast<TevkSnmpDllMainFunction>(dlsym(module, "TevkSnmpDllMain"));
        if (!function)
            return ERROR_DELAY_LOAD_FAILED;
        m_Export.store(function);
        std::u16string build;
        return CallExport(function, u"DllBuild", build, nullptr);
    }
    catch (...)
    {
        return kFailed;
    }
}

void CQueryLibrary::UseExport(TevkSnmpDllMainFunction function)
{
    std::unique_lock lock(m_Lock);
    m_Export.store(function);
    // Loaded stays true while a module is open, so UseExport(nullptr) after a Load does not make
    // Load open the library again.
    m_Loaded.store(function != nullptr || m_Module != nullptr);
}

void CQueryLibrary::Unload()
{
    std::unique_lock lock(m_Lock);
    m_Export.store(nullptr);
    if (m_Module)
        dlclose(m_Module);
    m_Module = nullptr;
    m_Loaded.store(false);
}

uint32_t CQueryLibrary::CallQuery(std::u16string_view key, std::u16string& text, uint32_t* value)
{
    try
    {
        std::shared_lock lock(m_Lock);
        return CallExport(m_Export.load(), key, text, value);
    }
    catch (...)
    {
        // Cleared so that no partial text reaches the caller after an exception.
        text.clear();
        return kFailed;
    }
}

uint32_t CQueryLibrary::SendQueryCommand(std::u16string_view key)
{
    std::u16string text;
    return CallQuery(key, text);
}

uint32_t CQueryLibrary::SendQueryCommand(std::string_view key)
{
    try
    {
        return SendQueryCommand(std::u16string_view(AtoW(key)));
    }
    catch (...)
    {
        return kFailed;
    }
}

uint32_t CQueryLibrary::QueryInteger(std::string_view key, uint32_t& value)
{
    try
    {
        std::u16string text;
        return CallQuery(AtoW(key), text, &value);
    }
    catch (...)
    {
        return kFailed;
    }
}

uint32_t CQueryLibrary::SetHeaderText(std::string_view name, std::string_view value)
{
    try
    {
        // Example: name "Pages" and value "3" send "TevHeader.Set.Pages.3".
        const std::u16string key = u"TevHeader.Set." + AtoW(name) + u"." + AtoW(value);
        return SendQueryCommand(std::u16string_view(key));
    }
    catch (...)
    {
        return kFailed;
    }
}

uint32_t CQueryLibrary::SetHeaderNumber(std::string_view name, int32_t number)
{
    // Sixteen bytes hold the longest value, "-2147483648" at 11 characters, so to_chars cannot run
    // out of room.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return SetHeaderText(name, std::string_view(digits, end - digits));
}

uint32_t CQueryLibrary::GetJobHeader(std::u16string& document)
{
    return CallQuery(u"TevHeader.Get", document);
}

namespace {
// constinit makes the holder constant-initialized, so it is usable before any dynamic
// initialization runs.
constinit CLibraryObject<CQueryLibrary> g_QueryLibrary;
} // namespace

CQueryLibrary& QueryLibrary()
{
    return g_QueryLibrary.Get();
}

void EndQueryLibrary()
{
    g_QueryLibrary.End();
}
