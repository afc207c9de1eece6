/*
 * Fills a job settings document from three sources in turn: typed properties of the pipeline
 * property bag, the spooler's JOB_INFO_1 record for the job, and the queue's port information. The
 * spooler reads run inside a CUserImpersonation scope, so they happen as the submitting user and
 * the identity is restored even when a read throws. The helpers leave fields alone or set them
 * empty on failure and report nothing.
 */
#include "frame/JobContextReader.h"

#include "Spooler.h"
#include "SystemTime.h"
#include "ThreadError.h"
#include "Variant.h"
#include "frame/UserImpersonation.h"
#include "settings/PrinterData.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

// The value of a bag property when it has the expected type; the variant is the caller's.
bool GetTyped(IPrintPipelinePropertyBag* bag, const char16_t* name, VARTYPE type, CVariant& value)
{
    // A failed read and a value of another type are treated alike, so callers cannot tell a
    // missing property from a mistyped one.
    return SUCCEEDED(bag->GetProperty(name, value.Get())) && value->vt == type;
}

std::optional<std::u16string> GetString(IPrintPipelinePropertyBag* bag, const char16_t* name)
{
    CVariant value;
    // A null BSTR counts as absent here, so the caller keeps the value it set before.
    if (!GetTyped(bag, name, VT_BSTR, value) || !value->bstrVal)
        return std::nullopt;
    // The length the text carries, not a search for its end.
    return std::u16string(value->bstrVal, SysStringLen(value->bstrVal));
}

std::u16string TextOf(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

std::u16string LocalComputerName()
{
    // A NetBIOS name fits 23 units; a host name here may be longer, so ask again for its size.
    std::vector<char16_t> buffer(23);
    auto size = static_cast<uint32_t>(buffer.size());
    // On ERROR_BUFFER_OVERFLOW the call stores the needed size, terminator included, in size;
    // after a successful call size excludes the terminator, which is why it bounds the string at
    // the end.
    if (!GetComputerName(buffer.data(), &size))
    {
        if (GetLastError() != ERROR_BUFFER_OVERFLOW)
            return {};
        buffer.resize(size);
        if (!GetComputerName(buffer.data(), &size))
            return {};
    }
    return std::u16string(buffer.data(), size);
}

void ReadJobRecord(HANDLE printer, JobDataDocument& document)
{
    const auto jobId = static_cast<uint32_t>(document.JobId().Get());
    // The first call, with no buffer, only asks for the size and must fail with
    // ERROR_INSUFFICIENT_BUFFER; the upper bound keeps needed + 16 from wrapping a uint32_t.
    uint32_t needed = 0;
    if (Spooler().GetJob(printer, jobId, 1, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        needed > UINT32_MAX - 16)
        return;
    const uint32_t size = needed + 16;
    // A uint64_t array keeps the record 8-byte aligned; (size + 7) / 8 rounds up, e.g. 100 bytes
    // give 13 elements, 104 bytes, all zeroed.
    std::unique_ptr<uint64_t[]> buffer(new (std::nothrow) uint64_t[(size + 7) / 8]());
    if (!buffer)
        return;
    if (!Spooler().GetJob(printer, jobId, 1, reinterpret_cast<uint8_t*>(buffer.get()), size, &needed))
        return;
    // The record's string pointers point into this buffer, so all of them are copied out before it
    // is freed at return.
    const auto& job = *reinterpret_cast<const JOB_INFO_1*>(buffer.get());
    document.DocumentName().Set(TextOf(job.pDocument));
    document.JobUserName().Set(TextOf(job.pUserName));
    document.JobMachineName().Set(TextOf(job.pMachineName));
    // Only the remote case is written; a local job leaves whatever value the field already had.
    if (job.pMachineName && IsRemoteMachine(job.pMachineName, LocalComputerName()))
        document.JobMachineIsRemote().Set(1);
    const std::u16string created = FormatCreationDate(job.Submitted);
    if (!created.empty())
        document.CreationDate().Set(created);
}

void CopyPortInformation(HANDLE printer, JobDataDocument& document)
{
    const PortInformation port = ReadPortInformation(printer);
    // A spooler that could not be asked leaves the bag's printer name in place.
    if (!port.PrinterName.empty())
        document.PrinterName().Set(port.PrinterName);
    document.PortName().Set(port.PortName);
    document.Server().Set(port.ServerName);
    document.IpAddress().Set(port.HostAddress);
    document.ClientSideRendering().Set(port.ClientSideRendering ? 1 : 0);
    // An empty community falls back to "public"; SnmpSwitch 1 is stored as 1 and every other value
    // as 2.
    document.SnmpCommunity().Set(port.SnmpCommunity.empty() ? std::u16string(u"public") : port.SnmpCommunity);
    document.SnmpIsEnabled().Set(port.SnmpSwitch == 1 ? 1 : 2);
    document.MacAddress().Set(port.MacAddress);
}

} // namespace

bool IsRemoteMachine(std::u16string_view machineName, std::u16string_view localName)
{
    // Example: "\\HOST" and "HOST/" both trim to "HOST" and count as local, while "host" and
    // "HOST" differ and count as remote.
    auto trim = [](std::u16string_view name) {
        auto separator = [](char16_t c) { return c == u'\\' || c == u'/' || c == u' '; };
        while (!name.empty() && separator(name.front()))
            name.remove_prefix(1);
        while (!name.empty() && separator(name.back()))
            name.remove_suffix(1);
        return name;
    };
    return trim(machineName) != trim(localName);
}

std::u16string FormatCreationDate(const SYSTEMTIME& submittedUtc)
{
    // The UTC time is turned into a FILETIME to convert it to local time, then back to read its
    // fields; any failing step, such as month 13, gives an empty string.
    FILETIME utc{};
    FILETIME local{};
    SYSTEMTIME time{};
    if (!SystemTimeToFileTime(&submittedUtc, &utc) || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToSystemTime(&local, &time))
        return {};
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.wYear, time.wMonth,
                                     time.wDay, time.wHour, time.wMinute, time.wSecond);
    return std::u16string(text, text + length);
}

void ReadJobContext(CComRef<IPrintPipelinePropertyBag> bag, JobDataDocument& document)
{
    if (!bag)
        return;

    // Printer name and output file are cleared first, so a value already in the document never
    // survives when the bag lacks the property.
    document.PrinterName().Set(u"");
    if (const auto name = GetString(bag.Get(), u"PrinterName"))
        document.PrinterName().Set(*name);

    document.PrintFile().Set(u"");
    document.IsPrintToFile().Set(0);
    if (const auto file = GetString(bag.Get(), u"PrintOutputFileName"))
    {
        document.PrintFile().Set(*file);
        document.IsPrintToFile().Set(1);
    }

    {
        CVariant value;
        if (GetTyped(bag.Get(), u"PrintJobId", VT_UI4, value))
            document.JobId().Set(static_cast<int32_t>(value->ulVal));
    }
    {
        CVariant value;
        if (GetTyped(bag.Get(), u"PrinterHandle", VT_BYREF, value))
            document.SetPrinterHandle(value->byref);
    }

    const void* token = nullptr;
    {
        CVariant value;
        if (GetTyped(bag.Get(), u"UserSecurityToken", VT_BYREF, value))
            token = value->byref;
    }
    {
        // A null token keeps the thread's own identity; when impersonation fails the constructor
        // throws, so neither spooler read runs and the exception leaves this function.
        const CUserImpersonation asUser(token);
        // Without a printer handle from the bag nothing is asked of the spooler.
        if (HANDLE printer = document.GetPrinterHandle())
        {
            ReadJobRecord(printer, document);
            CopyPortInformation(printer, document);
        }
    }
    // The bag is released here on the normal path; when an exception leaves earlier, the by-value
    // parameter releases it as it goes out of scope.
    bag.Reset();
}
