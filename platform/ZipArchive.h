// Zip archives as XPS packages travel in, over libzip: an archive read entry by entry, each
// entry read as a stream that never goes past the entry's stated size and checks its CRC at the
// end; and a new archive written to a file descriptor, whose entries are either copied from a
// read archive as they are stored there (compressed bytes, not unpacked and packed again, so a
// large entry costs no memory) or taken from byte ranges of a spool file.
#pragma once

#include "ComObject.h"
#include "PrintPipeline.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct zip;

class CZipInput : public std::enable_shared_from_this<CZipInput>
{
public:
    struct Entry
    {
        std::string name;       // as stored, without a leading "/"
        uint64_t size = 0;      // unpacked
        uint64_t packedSize = 0; // as stored
        int32_t method = 0;     // compression method
        time_t modified = 0;
    };

    // Opens an archive for reading and takes over fd (also on failure); nullptr with the
    // reason in error when it is no zip archive or an inconsistent one.
    static std::shared_ptr<CZipInput> Open(int fd, std::string& error);
    ~CZipInput();
    CZipInput(const CZipInput&) = delete;
    CZipInput& operator=(const CZipInput&) = delete;

    const std::vector<Entry>& Entries() const { return m_Entries; }

    // A stream over an entry's unpacked bytes (reading and seeking as IPrintReadStream says).
    // Reads fail when the data ends before the stated size, when it goes on beyond it, when its
    // CRC is wrong or when it cannot be unpacked (e.g. encrypted).
    CComRef<IPrintReadStream> OpenEntry(size_t index);
    // The whole entry; false with the reason when it is larger than limit or cannot be read.
    bool ReadEntry(size_t index, uint64_t limit, std::string& bytes, std::string& error);

    // libzip's words for its last failure.
    std::string LastError();

    // The archive, for a CZipOutput that copies from it; the lock guards every use.
    zip* Archive() const { return m_Archive; }
    std::mutex& Lock() { return m_Lock; }

private:
    explicit CZipInput(zip* archive) : m_Archive(archive) {}

    zip* m_Archive;
    std::mutex m_Lock;
    std::vector<Entry> m_Entries;
};

// How an entry a CZipOutput adds is stored: deflated, or as it is (in an archive that is read
// at once and thrown away, where packing and unpacking cost more than the space they save).
enum class CZipPacking
{
    Deflated,
    Stored,
};

// A new archive, written to a seekable file descriptor (the caller's) when it is closed.
class CZipOutput
{
public:
    explicit CZipOutput(int fd);
    // Discards an archive that was not closed.
    ~CZipOutput();
    CZipOutput(const CZipOutput&) = delete;
    CZipOutput& operator=(const CZipOutput&) = delete;

    // Adds entry `index` of input as it is stored there: the same stored bytes, compression
    // method and time. The input must stay open until Close, which reads the bytes from it
    // under its lock, so other threads may go on reading the input meanwhile.
    bool CopyEntry(CZipInput& input, size_t index, std::string& error);
    // Adds an entry of the bytes [offset, offset + length) of the file spoolFd.
    bool AddSpooled(const std::string& name, int spoolFd, uint64_t offset, uint64_t length, time_t modified,
                    CZipPacking packing, std::string& error);
    // Writes the archive; false with the reason when anything fails.
    bool Close(std::string& error);

private:
    bool Added(int64_t index, int32_t method, time_t modified, std::string& error);
    // The locks of the inputs entries are copied from, all held.
    std::vector<std::unique_lock<std::mutex>> LockInputs();

    struct CDestination;
    CDestination* m_Destination;
    zip* m_Archive = nullptr;
    std::string m_OpenError;
    std::vector<CZipInput*> m_Inputs;
};
