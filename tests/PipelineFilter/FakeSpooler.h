// A spooler held in memory for the tests: queues with their printer records, typed printer
// data values given as raw bytes (so values of any type or without their terminating zero can
// be stored), port host addresses, jobs, and switches for the spooler's refusals. While a
// CSpoolerInPlace lives, the filter's spooler calls reach it.
#pragma once

#include "Spooler.h"
#include "SystemCodes.h"
#include "ThreadError.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Handles are numbers from m_Next, each mapped to what was opened: a queue, or a port together
// with its server. Every override looks its handle up under m_Lock and answers from m_Queues or
// m_Jobs. Calls returning bool report failure through Fail, which sets the thread's last error.
// The printer data calls return their error code instead.
class CFakeSpooler final : public CSpooler
{
public:
    // A printer data value stored as raw bytes with its type. GetPrinterDataEx hands these bytes
    // back unchanged.
    struct Value
    {
        uint32_t type;
        std::vector<uint8_t> bytes;
    };
    struct Queue
    {
        // GetPrinter and EnumPrinters return this record, packed by PackPrinterInfo2.
        PrinterRecord record;
        // Keyed by value name. These values are readable only under the key name
        // "PrinterDriverData".
        std::map<std::u16string, Value> values;
        std::u16string portHost;  // empty: the port has no network monitor
    };

    // Keyed by queue name. OpenPrinter accepts a name that has no port monitor marker only if it
    // is a key here.
    std::map<std::u16string, Queue> m_Queues;
    // Keyed by queue name and job id. GetJob looks jobs up by the queue its handle was opened on.
    std::map<std::pair<std::u16string, uint32_t>, JobRecord> m_Jobs;
    // The uncached open is refused (the cached one works).
    bool m_RefuseUncachedOpen = false;
    // Every size a printer data read was asked with, in order.
    std::vector<uint32_t> m_DataSizesAsked;
    // Every buffer size GetJob was called with, in order, recorded before the handle is checked.
    std::vector<uint32_t> m_JobSizesAsked;
    // Every name OpenPrinter was given, refused ones included; a null name is stored as empty.
    std::vector<std::u16string> m_OpenedNames;

    static Value Text(std::u16string_view text, uint32_t type = REG_SZ, bool terminated = true)
    {
        Value value{type, {}};
        // Two bytes per UTF-16 unit, plus two zero bytes when terminated. For example, u"ab" gives
        // 6 bytes, or 4 without the terminator.
        value.bytes.resize((text.size() + (terminated ? 1 : 0)) * 2, 0);
        std::memcpy(value.bytes.data(), text.data(), text.size() * 2);
        return value;
    }
    static Value Number(uint32_t number)
    {
        // Four bytes in the host's byte order.
        Value value{REG_DWORD, std::vector<uint8_t>(4)};
        std::memcpy(value.bytes.data(), &number, 4);
        return value;
    }

    // Handles opened and not yet closed, so a test can see whether each handle was closed.
    size_t OpenHandles() const
    {
        std::lock_guard lock(m_Lock);
        return m_Handles.size();
    }

    bool OpenPrinter(const char16_t* name, HANDLE* printer, uint32_t desiredAccess, uint32_t optionFlags) override
    {
        std::lock_guard lock(m_Lock);
        *printer = nullptr;
        const std::u16string text = name ? name : u"";
        m_OpenedNames.push_back(text);
        // Only an exact match of optionFlags with PRINTER_OPTION_NO_CACHE is refused.
        if (m_RefuseUncachedOpen && optionFlags == PRINTER_OPTION_NO_CACHE)
            return Fail(ERROR_ACCESS_DENIED);
        // ", XcvPort " is 10 characters long. So "srv, XcvPort P1" gives the server "srv" and the
        // port "P1". The marker is checked before the queue lookup.
        const size_t xcv = text.find(u", XcvPort ");
        Handle handle;
        if (xcv != std::u16string::npos)
        {
            handle.port = text.substr(xcv + 10);
            handle.server = text.substr(0, xcv);
        }
        else if (m_Queues.count(text))
        {
            handle.queue = text;
        }
        else
        {
            return Fail(ERROR_INVALID_PRINTER_NAME);
        }
        handle.access = desiredAccess;
        // Ids start at 0x5010 and grow by 16, so no handle is null and closed ids are not reused.
        const uintptr_t id = m_Next += 16;
        m_Handles[id] = handle;
        *printer = reinterpret_cast<HANDLE>(id);
        return true;
    }

    bool ClosePrinter(HANDLE printer) override
    {
        std::lock_guard lock(m_Lock);
        // Closing an unknown or already closed handle fails with ERROR_INVALID_HANDLE.
        return m_Handles.erase(reinterpret_cast<uintptr_t>(printer)) ? true : Fail(ERROR_INVALID_HANDLE);
    }

    bool GetPrinter(HANDLE printer, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed) override
    {
        std::lock_guard lock(m_Lock);
        const Queue* queue = QueueOf(printer);
        // Only level 2 is served. A handle whose queue is not in m_Queues, as on a port open,
        // fails as an invalid handle.
        if (!queue || level != 2)
            return Fail(ERROR_INVALID_HANDLE);
        return PackPrinterInfo2(std::span(&queue->record, 1), buffer, size, needed);
    }

    // flags are ignored, and every queue is listed in name order. returned is set only when
    // packing succeeded.
    bool EnumPrinters(uint32_t flags, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                      uint32_t* returned) override
    {
        std::lock_guard lock(m_Lock);
        std::vector<PrinterRecord> records;
        for (const auto& [name, queue] : m_Queues)
            records.push_back(queue.record);
        if (!PackPrinterInfo2(records, buffer, size, needed))
            return false;
        *returned = static_cast<uint32_t>(records.size());
        return true;
    }

    bool GetJob(HANDLE printer, uint32_t jobId, uint32_t level, uint8_t* buffer, uint32_t size,
                uint32_t* needed) override
    {
        std::lock_guard lock(m_Lock);
        m_JobSizesAsked.push_back(size);
        const auto handle = m_Handles.find(reinterpret_cast<uintptr_t>(printer));
        if (handle == m_Handles.end() || level != 1)
            return Fail(ERROR_INVALID_HANDLE);
        const auto job = m_Jobs.find({handle->second.queue, jobId});
        // An unknown job fails with a different error than a bad handle, so tests can tell the two
        // apart.
        if (job == m_Jobs.end())
            return Fail(ERROR_INVALID_PARAMETER);
        return PackJobInfo1(job->second, buffer, size, needed);
    }

    uint32_t GetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName, uint32_t* type,
                              uint8_t* data, uint32_t size, uint32_t* needed) override
    {
        std::lock_guard lock(m_Lock);
        m_DataSizesAsked.push_back(size);
        const Queue* queue = QueueOf(printer);
        if (!queue)
            return ERROR_INVALID_HANDLE;
        // Any other key, or an unknown value name, gives ERROR_FILE_NOT_FOUND.
        if (std::u16string_view(keyName) != u"PrinterDriverData")
            return ERROR_FILE_NOT_FOUND;
        const auto value = queue->values.find(valueName);
        if (value == queue->values.end())
            return ERROR_FILE_NOT_FOUND;
        *type = value->second.type;
        *needed = static_cast<uint32_t>(value->second.bytes.size());
        // type and needed are set before the size check. For example, a 10-byte value asked for
        // with size 4 reports needed 10 with ERROR_MORE_DATA, and nothing is copied.
        if (size < value->second.bytes.size())
            return ERROR_MORE_DATA;
        std::memcpy(data, value->second.bytes.data(), value->second.bytes.size());
        return ERROR_SUCCESS;
    }

    uint32_t SetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName, uint32_t type,
                              const uint8_t* data, uint32_t size) override
    {
        std::lock_guard lock(m_Lock);
        const auto handle = m_Handles.find(reinterpret_cast<uintptr_t>(printer));
        // Port handles have no queue and cannot store data.
        if (handle == m_Handles.end() || handle->second.queue.empty())
            return ERROR_INVALID_HANDLE;
        // Only a handle opened with exactly PRINTER_ALL_ACCESS may write.
        if (handle->second.access != PRINTER_ALL_ACCESS)
            return ERROR_ACCESS_DENIED;
        // Adds or replaces the value whatever keyName was given, so it is read back under
        // "PrinterDriverData".
        m_Queues[handle->second.queue].values[valueName] = Value{type, std::vector<uint8_t>(data, data + size)};
        return ERROR_SUCCESS;
    }

    // dataName and the input bytes are ignored. The call answers only with the host of the
    // handle's port.
    bool XcvData(HANDLE xcv, const char16_t* dataName, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                 uint32_t outputSize, uint32_t* needed, uint32_t* status) override
    {
        std::lock_guard lock(m_Lock);
        const auto handle = m_Handles.find(reinterpret_cast<uintptr_t>(xcv));
        if (handle == m_Handles.end() || handle->second.port.empty())
            return Fail(ERROR_INVALID_HANDLE);
        m_XcvServers.push_back(handle->second.server);
        // The first queue in name order that uses this port and has a host gives the answer.
        for (const auto& [name, queue] : m_Queues)
        {
            if (queue.record.port != handle->second.port || queue.portHost.empty())
                continue;
            PORT_DATA_1 port{};
            std::copy(queue.portHost.begin(), queue.portHost.end(), port.sztHostAddress);
            // At most outputSize bytes are copied, while needed always reports the full structure
            // size.
            std::memcpy(output, &port, std::min<size_t>(outputSize, sizeof port));
            *needed = sizeof port;
            *status = ERROR_SUCCESS;
            return true;
        }
        *status = ERROR_NOT_SUPPORTED;
        return true;
    }

    // The server part of every port monitor name asked for.
    std::vector<std::u16string> m_XcvServers;

private:
    // A queue open fills queue, and a port open fills port and server. The overrides tell the two
    // apart by which of these is empty.
    struct Handle
    {
        std::u16string queue;
        std::u16string port;
        std::u16string server;
        uint32_t access = 0;
    };

    // Sets the thread's last error and returns false, so an override can end with return
    // Fail(...).
    static bool Fail(uint32_t error)
    {
        SetLastError(error);
        return false;
    }

    // Null when the handle is unknown or its queue name is not in m_Queues.
    const Queue* QueueOf(HANDLE printer) const
    {
        const auto handle = m_Handles.find(reinterpret_cast<uintptr_t>(printer));
        if (handle == m_Handles.end())
            return nullptr;
        const auto queue = m_Queues.find(handle->second.queue);
        return queue == m_Queues.end() ? nullptr : &queue->second;
    }

    mutable std::mutex m_Lock;
    std::map<uintptr_t, Handle> m_Handles;
    uintptr_t m_Next = 0x5000;
};

// Installs the given spooler through SetSpooler for its lifetime and sets it back to null on
// destruction. Copies are deleted, so only one object clears it.
class CSpoolerInPlace
{
public:
    explicit CSpoolerInPlace(CSpooler& spooler) { SetSpooler(&spooler); }
    ~CSpoolerInPlace() { SetSpooler(nullptr); }
    CSpoolerInPlace(const CSpoolerInPlace&) = delete;
    CSpoolerInPlace& operator=(const CSpoolerInPlace&) = delete;
};
