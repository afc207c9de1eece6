/*
 * Reads and writes the spooler's driver data values and printer records for a printer handle.
 * ReadValue and ReadRecords both follow a two-step pattern: a first call learns the size, and a
 * second call fills a zeroed buffer of it. The string and number readers also check the registry
 * type. ReadPortInformation combines the printer record, the data values and the port monitor's
 * configuration, reached through an XcvPort handle. For a client-side rendering connection it
 * first follows the comment to the target queue. Handles from OpenPrinterForUse belong to the
 * caller; ReadPortInformation closes the ones it opens itself.
 */
#include "settings/PrinterData.h"

#include "SystemCodes.h"
#include "ThreadError.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// These are the sizes of the first read. For example, a 200-byte string fails at 128 with
// ERROR_MORE_DATA and is read again into 328 bytes.
constexpr uint32_t kStringFirstBytes = 128;
constexpr uint32_t kNumberFirstBytes = 16;

bool IsValidHandle(HANDLE printer)
{
    return printer && printer != INVALID_HANDLE_VALUE;
}

std::u16string TextOf(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Reads a value in two steps: first into firstBytes zero-filled bytes, and when the spooler
// wants more room, once more into the size it names plus firstBytes. The zero fill (and the
// extra room) lets a text stored without its terminating zero end inside the buffer.
bool ReadValue(HANDLE printer, const char16_t* valueName, uint32_t firstBytes, uint32_t& type,
               std::vector<uint8_t>& data)
{
    if (!IsValidHandle(printer) || !valueName)
        return false;
    data.assign(firstBytes, 0);
    uint32_t needed = 0;
    type = REG_NONE;
    uint32_t status = Spooler().GetPrinterDataEx(printer, kPrinterDriverDataKey, valueName, &type, data.data(),
                                                 static_cast<uint32_t>(data.size()), &needed);
    if (status == ERROR_MORE_DATA)
    {
        // This stops needed + firstBytes from wrapping past UINT32_MAX.
        if (needed > UINT32_MAX - firstBytes)
            return false;
        data.assign(needed + firstBytes, 0);
        status = Spooler().GetPrinterDataEx(printer, kPrinterDriverDataKey, valueName, &type, data.data(),
                                            static_cast<uint32_t>(data.size()), &needed);
    }
    return status == ERROR_SUCCESS;
}

// The two-step pattern of the record calls: ask for the size, then fill a zeroed buffer of it.
template <typename Call>
std::optional<CPrinterInfoList> ReadRecords(Call&& call)
{
    uint32_t needed = 0;
    uint32_t count = 0;
    // The probe with no buffer must fail with ERROR_INSUFFICIENT_BUFFER and a nonzero size. A
    // probe that succeeds, or fails for another reason, gives nullopt.
    if (call(nullptr, 0, &needed, &count) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return std::nullopt;
    // Using uint64_t elements rounds the size up to whole 8-byte words and aligns the records. For
    // example, needed 1001 gives 126 words, 1008 zeroed bytes.
    std::unique_ptr<uint64_t[]> buffer(new (std::nothrow) uint64_t[(needed + 7) / 8]());
    if (!buffer)
        return std::nullopt;
    if (!call(reinterpret_cast<uint8_t*>(buffer.get()), needed, &needed, &count))
        return std::nullopt;
    return CPrinterInfoList(std::move(buffer), count);
}

void ReadDataValues(HANDLE printer, PortInformation& info)
{
    ReadPrinterDataString(printer, kSnmpCommunityValue, info.SnmpCommunity);
    ReadPrinterDataNumber(printer, kSnmpEnabledValue, info.SnmpSwitch);
    ReadPrinterDataString(printer, kMacAddressValue, info.MacAddress);
}

void TakeNames(const PRINTER_INFO_2& record, PortInformation& info)
{
    info.PrinterName = TextOf(record.pPrinterName);
    info.ServerName = TextOf(record.pServerName);
    info.PortName = TextOf(record.pPortName);
}

} // namespace

HANDLE OpenPrinterForUse(const char16_t* name, bool forWriting)
{
    if (!name)
        return nullptr;
    try
    {
        HANDLE printer = nullptr;
        // Writing asks for full access. Reading tries an uncached handle first, then a cached one.
        if (forWriting)
            return Spooler().OpenPrinter(name, &printer, PRINTER_ALL_ACCESS, PRINTER_OPTION_NO_CACHE) ? printer : nullptr;
        if (Spooler().OpenPrinter(name, &printer, PRINTER_READ, PRINTER_OPTION_NO_CACHE))
            return printer;
        return Spooler().OpenPrinter(name, &printer, PRINTER_READ, PRINTER_OPTION_CACHE) ? printer : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

bool ReadPrinterDataString(HANDLE printer, const char16_t* valueName, std::u16string& text)
{
    text.clear();
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    if (!ReadValue(printer, valueName, kStringFirstBytes, type, data) || type != REG_SZ)
        return false;
    // Up to the first zero unit, never past the buffer.
    const size_t units = data.size() / sizeof(char16_t);
    text.resize(units);
    std::memcpy(text.data(), data.data(), units * sizeof(char16_t));
    text.resize(std::find(text.begin(), text.end(), u'\0') - text.begin());
    return !text.empty();
}

bool ReadPrinterDataNumber(HANDLE printer, const char16_t* valueName, uint32_t& number)
{
    number = 0;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    if (!ReadValue(printer, valueName, kNumberFirstBytes, type, data) || type != REG_DWORD)
        return false;
    // The buffer holds at least kNumberFirstBytes bytes, so copying four bytes stays inside it.
    std::memcpy(&number, data.data(), sizeof number);
    return true;
}

bool WritePrinterDataString(HANDLE printer, const char16_t* valueName, std::u16string_view text)
{
    // The limit keeps the byte count within uint32_t. The text is stored without a terminating
    // zero, which the zero fill in ReadValue allows for.
    if (!IsValidHandle(printer) || !valueName || text.size() > UINT32_MAX / sizeof(char16_t))
        return false;
    return Spooler().SetPrinterDataEx(printer, kPrinterDriverDataKey, valueName, REG_SZ,
                                      reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<uint32_t>(text.size() * sizeof(char16_t))) == ERROR_SUCCESS;
}

std::optional<CPrinterInfoList> EnumerateLocalPrinters()
{
    return ReadRecords([](uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* count) {
        return Spooler().EnumPrinters(PRINTER_ENUM_LOCAL, 2, buffer, size, needed, count);
    });
}

std::optional<CPrinterInfoList> GetPrinterRecord(HANDLE printer)
{
    if (!IsValidHandle(printer))
        return std::nullopt;
    return ReadRecords([printer](uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* count) {
        *count = 1;
        return Spooler().GetPrinter(printer, 2, buffer, size, needed);
    });
}

PortInformation ReadPortInformation(HANDLE printer)
{
    PortInformation info;
    const auto record = GetPrinterRecord(printer);
    if (!record)
        return info;
    ReadDataValues(printer, info);
    TakeNames((*record)[0], info);

    // A client-side rendering connection names in its comment the queue that really prints.
    if (info.PrinterName.find(u"\\CSR|") != std::u16string::npos)
    {
        info.ClientSideRendering = true;
        const std::u16string comment = TextOf((*record)[0].pComment);
        if (!comment.empty())
        {
            if (HANDLE target = OpenPrinterForUse(comment.c_str(), false))
            {
                if (const auto targetRecord = GetPrinterRecord(target))
                {
                    PortInformation taken;
                    ReadDataValues(target, taken);
                    info.SnmpCommunity = std::move(taken.SnmpCommunity);
                    info.SnmpSwitch = taken.SnmpSwitch;
                    info.MacAddress = std::move(taken.MacAddress);
                    TakeNames((*targetRecord)[0], info);
                    info.PortDataFound = true;
                }
                Spooler().ClosePrinter(target);
            }
        }
    }

    // For example, server "\\srv" and port "IP_1" give "\\srv\, XcvPort IP_1". After the step
    // above, the port is the target's.
    const std::u16string portMonitor =
        info.ServerName.empty() ? u", XcvPort " + info.PortName : info.ServerName + u"\\, XcvPort " + info.PortName;
    HANDLE xcv = nullptr;
    if (!Spooler().OpenPrinter(portMonitor.c_str(), &xcv, SERVER_READ, 0))
    {
        info.PortDataFound = false;
        return info;
    }
    CONFIG_INFO_DATA_1 request{};
    request.dwVersion = 1;
    PORT_DATA_1 port{};
    uint32_t needed = 0;
    // status starts at a value other than ERROR_SUCCESS, so success requires that XcvData set it.
    uint32_t status = 1;
    const bool called = Spooler().XcvData(xcv, u"GetConfigInfo", reinterpret_cast<const uint8_t*>(&request),
                                          sizeof request, reinterpret_cast<uint8_t*>(&port), sizeof port, &needed,
                                          &status);
    // The handle is closed before the result is checked, so both the failure path and the success
    // path leave it closed.
    Spooler().ClosePrinter(xcv);
    if (!called || status != ERROR_SUCCESS)
    {
        info.PortDataFound = false;
        return info;
    }
    info.PortDataFound = true;
    // The address array may be full with no zero in it, so the view spans the whole array and is
    // cut at the first zero if there is one.
    const std::u16string_view host(port.sztHostAddress, std::size(port.sztHostAddress));
    info.HostAddress = host.substr(0, std::min(host.find(u'\0'), host.size()));
    return info;
}
