// The per-printer facts the filter needs before it can reach a printer: the printer data
// values of a queue (SNMP community and switch, hardware address) under "PrinterDriverData",
// the queue's level-2 printer information, and where the queue's port sends its jobs
// (PortInformation).
#pragma once

#include "Spooler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr char16_t kPrinterDriverDataKey[] = u"PrinterDriverData";
inline constexpr char16_t kSnmpCommunityValue[] = u"TevV4DriverSnmpCommunity";
inline constexpr char16_t kSnmpEnabledValue[] = u"TevV4DriverSnmpEnabled";
inline constexpr char16_t kMacAddressValue[] = u"TevV4DriverMacAddress";

// Opens a printer by name: for reading first without the spooler's cache, then with it; for
// writing printer data with all access, once. Null for a null name or any failure; the
// caller closes the handle.
HANDLE OpenPrinterForUse(const char16_t* name, bool forWriting);

// True when a non-empty REG_SZ text was read (text is cleared first). False for a null or
// invalid handle, a null name, a missing value or one of another type.
bool ReadPrinterDataString(HANDLE printer, const char16_t* valueName, std::u16string& text);
// True when a REG_DWORD value was read; number is 0 otherwise.
bool ReadPrinterDataNumber(HANDLE printer, const char16_t* valueName, uint32_t& number);
// Writes text as REG_SZ (two bytes a character, no terminating zero). False for a null or
// invalid handle or a failed write (which leaves the old value).
bool WritePrinterDataString(HANDLE printer, const char16_t* valueName, std::u16string_view text);

// Level-2 printer records in a buffer of their own.
class CPrinterInfoList
{
public:
    CPrinterInfoList(std::unique_ptr<uint64_t[]> buffer, uint32_t count) : m_Buffer(std::move(buffer)), m_Count(count) {}

    uint32_t Count() const { return m_Count; }
    const PRINTER_INFO_2& operator[](uint32_t index) const
    {
        return reinterpret_cast<const PRINTER_INFO_2*>(m_Buffer.get())[index];
    }

private:
    std::unique_ptr<uint64_t[]> m_Buffer;
    uint32_t m_Count;
};

// The local printers; nullopt on any failure.
std::optional<CPrinterInfoList> EnumerateLocalPrinters();
// The printer's level-2 record; nullopt on any failure.
std::optional<CPrinterInfoList> GetPrinterRecord(HANDLE printer);

struct PortInformation
{
    std::u16string PrinterName;
    std::u16string ServerName;
    std::u16string PortName;
    bool ClientSideRendering = false;
    bool PortDataFound = false;
    std::u16string HostAddress;
    std::u16string SnmpCommunity;
    uint32_t SnmpSwitch = 0;
    std::u16string MacAddress;
};

// Fields stay empty where a step fails.
PortInformation ReadPortInformation(HANDLE printer);
