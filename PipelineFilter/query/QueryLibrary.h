// The filter's binding to the printer query library. The filter never links against
// TevV4Win-snmp.so: it loads it at run time from the folder of the filter library itself, by
// that full path only (a bare name would let the loader search, and a library planted in a
// searched folder would then run inside the print service), binds its one export
// TevkSnmpDllMain and reaches every printer query, accounting check and job header through the
// call wrappers below. One binding serves the whole process (QueryLibrary()); every filter
// object, the thread that shuts a post-filter down and the wake thread share it.
//
// Codes are those of the export (0 = success, the library's codes) and three of the binding:
//   ERROR_DLL_INIT_FAILED (1114)    a call while no export is bound
//   ERROR_DELAY_LOAD_FAILED (1285)  the library file could not be loaded, or lacks the export
//   E_FAIL                          the filter's own file was never recorded, or a wrapper failed
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

using TevkSnmpDllMainFunction = uint32_t (*)(const char16_t* key, char16_t** text, uint32_t* value);

// The query library's file name, found beside the filter library.
inline constexpr char kQueryLibraryFileName[] = "TevV4Win-snmp.so";

class CQueryLibrary
{
public:
    CQueryLibrary() = default;
    // Unloads what is still loaded.
    ~CQueryLibrary();
    CQueryLibrary(const CQueryLibrary&) = delete;
    CQueryLibrary& operator=(const CQueryLibrary&) = delete;

    // The full path of the filter library's file; the query library is loaded from its folder.
    // Recorded when the filter library is loaded into the process.
    void RecordFilterFile(std::string path);

    // 0 at once when already loaded. Otherwise loads the query library from the filter's folder,
    // binds the export and returns the code of "DllBuild". A failed load leaves nothing loaded,
    // so a later call tries again; a library without the export stays loaded, unbound. Safe
    // when threads race: one loads, the others see it loaded.
    uint32_t Load();
    // Binds an export that is already part of the process, in place of a loaded library (a
    // test's stand-in for the query library); null unbinds it. Nothing is loaded or unloaded.
    void UseExport(TevkSnmpDllMainFunction function);
    // Frees the library and forgets it and its export. Waits for calls that are still running.
    void Unload();

    // The export's code; on 0 the text (up to its first zero unit) and, when asked for, the
    // integer. On any other code text is empty and *value untouched.
    uint32_t CallQuery(std::u16string_view key, std::u16string& text, uint32_t* value = nullptr);
    // The code alone; a UTF-8 key is converted first.
    uint32_t SendQueryCommand(std::u16string_view key);
    uint32_t SendQueryCommand(std::string_view key);
    // The code and the integer result of a UTF-8 key.
    uint32_t QueryInteger(std::string_view key, uint32_t& value);

    // "TevHeader.Set.<name>.<value>" (UTF-8 name and value); an empty value sets the field empty.
    uint32_t SetHeaderText(std::string_view name, std::string_view value);
    // The same with the number in decimal ("-1").
    uint32_t SetHeaderNumber(std::string_view name, int32_t number);
    // "TevHeader.Get": the job header document; empty when the call failed.
    uint32_t GetJobHeader(std::u16string& document);

private:
    std::string m_FilterFile;
    // Load and Unload hold it whole; calls share it, so the library is never freed under a
    // running call.
    std::shared_mutex m_Lock;
    void* m_Module = nullptr;
    std::atomic<bool> m_Loaded{false};
    std::atomic<TevkSnmpDllMainFunction> m_Export{nullptr};
};

// The process-wide binding, made on first use.
CQueryLibrary& QueryLibrary();
// Ends the binding (unloading what is loaded); only the library's unload hook calls it.
void EndQueryLibrary();
