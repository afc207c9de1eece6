/*
 * Chooses the spooler each call goes to and packs printer and job records into callers' buffers.
 * Spooler() and ModuleSpooler() first honour a replacement set by SetSpooler, and Spooler() then
 * tries the host's exported function before the queue store. Each pack function sizes the whole
 * reply, lets CheckRoom refuse it or report the size, then zeroes the buffer and writes the
 * records before their texts.
 */
#include "Spooler.h"

#include "QueueStoreSpooler.h"
#include "SystemCodes.h"
#include "ThreadError.h"

#include <atomic>
#include <dlfcn.h>
#include <cstring>
#include <limits>

namespace {

// Read with acquire and written with release, so a thread that sees a replacement also sees the
// spooler it points at fully built.
std::atomic<CSpooler*> g_Replacement{nullptr};

size_t TextBytes(const std::u16string& text)
{
    // Bytes a text takes in the buffer: none when empty, because it is given as a null pointer,
    // else its units plus one zero unit, e.g. u"abc" takes 8.
    return text.empty() ? 0 : (text.size() + 1) * sizeof(char16_t);
}

// Lays records out in a buffer: fixed part first, texts after it.
class CRecordWriter
{
public:
    // textStart is the byte offset just past the fixed records; each Put appends its text there
    // and moves on by TextBytes.
    CRecordWriter(uint8_t* buffer, size_t textStart) : m_Buffer(buffer), m_Next(textStart) {}

    char16_t* Put(const std::u16string& text)
    {
        if (text.empty())
            return nullptr;
        auto* place = reinterpret_cast<char16_t*>(m_Buffer + m_Next);
        std::memcpy(place, text.data(), text.size() * sizeof(char16_t));
        place[text.size()] = u'\0';
        m_Next += TextBytes(text);
        return place;
    }

private:
    uint8_t* m_Buffer;
    size_t m_Next;
};

bool CheckRoom(size_t total, uint8_t* buffer, uint32_t size, uint32_t* needed)
{
    // needed must be given, and a reply larger than 32 bits could not be reported through it.
    if (!needed || total > std::numeric_limits<uint32_t>::max())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *needed = static_cast<uint32_t>(total);
    // *needed is already set at this point, so a caller refused here can size its buffer and call
    // again.
    if (!buffer || size < total)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    // Checked only after the size, so a misaligned buffer that is also too small reports
    // ERROR_INSUFFICIENT_BUFFER.
    if (reinterpret_cast<uintptr_t>(buffer) % alignof(void*) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

} // namespace

CSpooler& Spooler()
{
    if (CSpooler* replacement = g_Replacement.load(std::memory_order_acquire))
        return *replacement;
    // Looked up once: the host program is there before any module it loads.
    static const auto processSpooler =
        reinterpret_cast<ProcessSpoolerFunction>(dlsym(RTLD_DEFAULT, kProcessSpoolerSymbol));
    // A host whose function returns null is treated as offering no spooler.
    if (processSpooler)
        if (CSpooler* spooler = processSpooler())
            return *spooler;
    return ModuleSpooler();
}

CSpooler& ModuleSpooler()
{
    if (CSpooler* replacement = g_Replacement.load(std::memory_order_acquire))
        return *replacement;
    return QueueStore();
}

void SetSpooler(CSpooler* spooler)
{
    g_Replacement.store(spooler, std::memory_order_release);
}

bool PackPrinterInfo2(std::span<const PrinterRecord> records, uint8_t* buffer, uint32_t size, uint32_t* needed)
{
    size_t total = records.size() * sizeof(PRINTER_INFO_2);
    for (const auto& record : records)
        total += TextBytes(record.server) + TextBytes(record.name) + TextBytes(record.port) +
                 TextBytes(record.driver) + TextBytes(record.comment);
    if (!CheckRoom(total, buffer, size, needed))
        return false;
    // Zeroing covers the padding as well as the record fields.
    std::memset(buffer, 0, total);
    // Texts start after all the records, e.g. three records put the first text at 3 *
    // sizeof(PRINTER_INFO_2).
    CRecordWriter writer(buffer, records.size() * sizeof(PRINTER_INFO_2));
    auto* info = reinterpret_cast<PRINTER_INFO_2*>(buffer);
    for (size_t i = 0; i < records.size(); ++i)
    {
        info[i].pServerName = writer.Put(records[i].server);
        info[i].pPrinterName = writer.Put(records[i].name);
        info[i].pPortName = writer.Put(records[i].port);
        info[i].pDriverName = writer.Put(records[i].driver);
        info[i].pComment = writer.Put(records[i].comment);
    }
    return true;
}

bool PackJobInfo1(const JobRecord& record, uint8_t* buffer, uint32_t size, uint32_t* needed)
{
    const size_t total = sizeof(JOB_INFO_1) + TextBytes(record.printer) + TextBytes(record.machine) +
                         TextBytes(record.user) + TextBytes(record.document);
    if (!CheckRoom(total, buffer, size, needed))
        return false;
    std::memset(buffer, 0, total);
    CRecordWriter writer(buffer, sizeof(JOB_INFO_1));
    auto* info = reinterpret_cast<JOB_INFO_1*>(buffer);
    info->JobId = record.id;
    info->pPrinterName = writer.Put(record.printer);
    info->pMachineName = writer.Put(record.machine);
    info->pUserName = writer.Put(record.user);
    info->pDocument = writer.Put(record.document);
    info->Submitted = record.submitted;
    return true;
}

std::vector<uint8_t> TextValueBytes(std::u16string_view text)
{
    // Unlike TextBytes, an empty text still gets its zero unit, so it takes two bytes.
    std::vector<uint8_t> bytes((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
    return bytes;
}
