// The spooler of this system: print queues are files of the queue store folder (setting
// TEV_QUEUE_DIR, default /etc/tev/queues), one "<name>.queue" file per queue in the form of
// QueueFile.h; jobs are announced by the pipeline host that runs them.
//
// Readers take a file as it stands (never through a link); writers hold an exclusive lock on
// the folder's ".lock" file (mode 0600) while they read, change and replace a queue file, and
// replace it by writing a temporary file beside it and renaming that over the old one, so a
// reader sees the old or the new file, never a mix, and no writer's change is lost. A writer
// that cannot have the lock within 5 seconds fails with ERROR_SHARING_VIOLATION; a change that
// would make the file larger than a queue file may be fails with ERROR_FILE_TOO_LARGE and
// leaves the file as it was. A replaced file keeps its owner and mode; a new one is made 0600.
// Files are opened with the calling thread's file identity, so an impersonating thread reads
// and writes as its user.
#pragma once

#include "Spooler.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CQueueFile;

class CQueueStoreSpooler final : public CSpooler
{
public:
    // The folder named by the setting, read when the store is made.
    CQueueStoreSpooler();
    explicit CQueueStoreSpooler(std::string folder);

    const std::string& Folder() const { return m_Folder; }

    // Jobs the host is running; a job is known to GetJob from AddJob to RemoveJob.
    void AddJob(const JobRecord& job);
    void RemoveJob(std::u16string_view printer, uint32_t jobId);

    // Reads a queue's file; false (with the last error) when the queue does not exist or its
    // file cannot be read or is larger than a queue file may be.
    bool LoadQueue(std::u16string_view name, CQueueFile& file) const;
    // Creates or replaces the queue's file with file's text, under the writers' lock.
    bool StoreQueue(std::u16string_view name, const CQueueFile& file);

    bool OpenPrinter(const char16_t* name, HANDLE* printer, uint32_t desiredAccess, uint32_t optionFlags) override;
    bool ClosePrinter(HANDLE printer) override;
    bool GetPrinter(HANDLE printer, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed) override;
    bool EnumPrinters(uint32_t flags, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                      uint32_t* returned) override;
    bool GetJob(HANDLE printer, uint32_t jobId, uint32_t level, uint8_t* buffer, uint32_t size,
                uint32_t* needed) override;
    uint32_t GetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName, uint32_t* type,
                              uint8_t* data, uint32_t size, uint32_t* needed) override;
    uint32_t SetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName, uint32_t type,
                              const uint8_t* data, uint32_t size) override;
    bool XcvData(HANDLE xcv, const char16_t* dataName, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                 uint32_t outputSize, uint32_t* needed, uint32_t* status) override;

private:
    struct OpenHandle
    {
        bool isPort = false;       // a port monitor handle
        std::u16string name;       // queue name, or port name
        uint32_t access = 0;
    };

    std::optional<OpenHandle> Lookup(HANDLE handle) const;
    bool ReadQueueFile(const std::string& path, CQueueFile& file) const;
    std::string PathOf(std::u16string_view name) const;
    // Names of the queues with a file in the folder, sorted.
    std::vector<std::u16string> QueueNames() const;
    PrinterRecord RecordOf(std::u16string_view name, const CQueueFile& file) const;

    std::string m_Folder;

    mutable std::mutex m_Lock;  // handles and jobs
    std::map<uintptr_t, OpenHandle> m_Handles;
    uintptr_t m_NextHandle = 0x1000;
    std::map<std::pair<std::u16string, uint32_t>, JobRecord> m_Jobs;
};

// The folder the queue store uses under the current settings.
std::string QueueStoreFolder();

// This module's queue store (the folder is read when it is first used).
CQueueStoreSpooler& QueueStore();
