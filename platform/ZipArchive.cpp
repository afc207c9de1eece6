/*
 * Reads zip archives through libzip and writes new ones. CZipInput opens a descriptor with
 * consistency checks and records each entry's name, sizes, method and time; every stream over an
 * entry shares the one libzip archive, so all calls on it are made under the input's lock.
 * CZipOutput builds a new archive on a caller's descriptor through a buffered write source, adding
 * entries either copied from an input archive or read from a range of a spool file. libzip reads
 * those sources only when the output is closed, so the inputs and the spool descriptor must stay
 * alive and open until then.
 */
#include "ZipArchive.h"

#include "StreamSeek.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The entry's bytes are not what its header says (short, long, wrong CRC, not unpackable).
constexpr HRESULT kBrokenEntry = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

class CZipEntryStream final : public CComObject<IPrintReadStream>
{
public:
    // size is the entry's unpacked size from its header; the stream never returns bytes past it.
    CZipEntryStream(std::shared_ptr<CZipInput> input, size_t index, uint64_t size)
        : m_Input(std::move(input)), m_Index(index), m_Size(size)
    {
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override
    {
        // Seeking only moves the logical position; nothing is unpacked until the next read.
        if (!SeekTarget(m_Position, m_Size, move, origin, m_Position))
            return E_INVALIDARG;
        if (newPosition)
            *newPosition = m_Position;
        return S_OK;
    }

    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override
    {
        if (!read || !endOfFile || (!buffer && requested))
            return E_POINTER;
        *read = 0;
        *endOfFile = FALSE;
        const std::lock_guard lock(m_Input->Lock());
        // A failure is kept: every later read returns it without touching the archive.
        if (FAILED(m_Failure))
            return m_Failure;
        // Example: with size 100, position 90 and 64 bytes asked, count is 10, and since 10 < 64
        // endOfFile is set; at or past the size count is 0.
        const auto count = static_cast<ULONG>(std::min<uint64_t>(requested, m_Position < m_Size ? m_Size - m_Position : 0));
        // A read of nothing skips repositioning, so reading at the end never reopens the entry.
        if (count && !ReachPosition())
            return m_Failure;
        for (ULONG done = 0; done < count;)
        {
            const zip_int64_t got = zip_fread(m_File, static_cast<char*>(buffer) + done, count - done);
            // zip_fread giving 0 before count is reached means the data is shorter than its header
            // says; a negative value is a libzip error such as failed unpacking.
            if (got <= 0)
                return Fail();
            done += static_cast<ULONG>(got);
            m_FilePosition += static_cast<uint64_t>(got);
        }
        m_Position += count;
        // The end is checked when the unpacking first reaches the stated size.
        if (count && m_FilePosition == m_Size && !CheckEnd())
            return m_Failure;
        *read = count;
        *endOfFile = count < requested ? TRUE : FALSE;
        return S_OK;
    }

private:
    ~CZipEntryStream() override
    {
        const std::lock_guard lock(m_Input->Lock());
        if (m_File)
            zip_fclose(m_File);
    }

    HRESULT Fail()
    {
        m_Failure = kBrokenEntry;
        return m_Failure;
    }

    // Positions the unpacking at m_Position: entries unpack forwards only, so going back
    // starts them again.
    bool ReachPosition()
    {
        // The open file is ahead of the wanted position, so it is dropped and unpacking restarts
        // from byte 0.
        if (m_File && m_FilePosition > m_Position)
        {
            zip_fclose(m_File);
            m_File = nullptr;
        }
        if (!m_File)
        {
            m_File = zip_fopen_index(m_Input->Archive(), m_Index, 0);
            m_FilePosition = 0;
            if (!m_File)
                return Fail(), false;
        }
        char skipped[16384];
        // Skipping forward reads into a scratch block: for example, going from 10 to 40000 takes
        // pieces of 16384, 16384 and 7222 bytes.
        while (m_FilePosition < m_Position)
        {
            const uint64_t piece = std::min<uint64_t>(sizeof skipped, m_Position - m_FilePosition);
            const zip_int64_t got = zip_fread(m_File, skipped, piece);
            if (got <= 0)
                return Fail(), false;
            m_FilePosition += static_cast<uint64_t>(got);
        }
        return true;
    }

    // At the stated size the data must end: asking for one more byte lets libzip find the end
    // and check the CRC, and shows data that goes on beyond the size.
    bool CheckEnd()
    {
        char extra;
        // One more byte means the data goes on past the size, and -1 is a libzip error such as a
        // wrong CRC; only 0 passes.
        if (zip_fread(m_File, &extra, 1) != 0)
            return Fail(), false;
        return true;
    }

    std::shared_ptr<CZipInput> m_Input;
    const size_t m_Index;
    const uint64_t m_Size;
    // m_File is the open unpacking and m_FilePosition how far it has unpacked, while m_Position is
    // where the caller reads next; the two positions differ after a seek.
    zip_file_t* m_File = nullptr;
    uint64_t m_Position = 0;
    uint64_t m_FilePosition = 0;
    HRESULT m_Failure = S_OK;
};

} // namespace

std::shared_ptr<CZipInput> CZipInput::Open(int fd, std::string& error)
{
    int code = 0;
    zip_t* archive = zip_fdopen(fd, ZIP_CHECKCONS, &code);
    if (!archive)
    {
        // The function takes over fd either way, so when libzip refuses the archive it is closed
        // here.
        close(fd);
        zip_error_t words;
        zip_error_init_with_code(&words, code);
        error = zip_error_strerror(&words);
        zip_error_fini(&words);
        return nullptr;
    }
    std::shared_ptr<CZipInput> input(new CZipInput(archive));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t stat;
        // ZIP_FL_ENC_RAW gives each name as stored, unconverted. A failing or nameless entry
        // refuses the whole archive, and the input is released with it.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0 || !stat.name)
        {
            error = "entry " + std::to_string(i) + ": " + input->LastError();
            return nullptr;
        }
        // Values the stat does not mark valid become 0, or stored for the method.
        input->m_Entries.push_back({stat.name, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0,
                                    (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0,
                                    (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : ZIP_CM_STORE,
                                    (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : 0});
    }
    return input;
}

CZipInput::~CZipInput()
{
    zip_discard(m_Archive);
}

std::string CZipInput::LastError()
{
    return zip_strerror(m_Archive);
}

// m_Entries.at throws std::out_of_range for an index past the entries.
CComRef<IPrintReadStream> CZipInput::OpenEntry(size_t index)
{
    // The stream keeps the archive open for as long as it lives.
    return CComRef<IPrintReadStream>(
        MakeComObject<CZipEntryStream>(shared_from_this(), index, m_Entries.at(index).size).Get());
}

bool CZipInput::ReadEntry(size_t index, uint64_t limit, std::string& bytes, std::string& error)
{
    bytes.clear();
    const Entry& entry = m_Entries.at(index);
    // The size from the header is checked before anything is allocated; the message gives the
    // limit in whole MiB, 16 for 16 << 20.
    if (entry.size > limit)
    {
        error = "/" + entry.name + " is larger than the " + std::to_string(limit >> 20) + " MiB such a part may have";
        return false;
    }
    bytes.resize(static_cast<size_t>(entry.size));
    const CComRef<IPrintReadStream> stream = OpenEntry(index);
    size_t done = 0;
    BOOL end = FALSE;
    while (done < bytes.size())
    {
        ULONG read = 0;
        // The stated size is read in pieces of at most 1 MiB; a read of 0 bytes before it is
        // reached means the data is short.
        const auto asked = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (FAILED(stream->ReadBytes(bytes.data() + done, asked, &read, &end)) || read == 0)
        {
            error = "/" + entry.name + " cannot be read: its data is damaged or not what its header says";
            bytes.clear();
            return false;
        }
        done += read;
    }
    // An empty entry is read once, so that its end is checked too.
    ULONG read = 0;
    char extra;
    // At the stated size a read must give no bytes; the bytes are cleared on every failure, so the
    // caller never sees part of an entry.
    if (FAILED(stream->ReadBytes(&extra, 1, &read, &end)) || read != 0)
    {
        error = "/" + entry.name + " cannot be read: its data is damaged or not what its header says";
        bytes.clear();
        return false;
    }
    return true;
}

// Where the new archive goes: the caller's descriptor, written through a buffer (libzip hands
// over small pieces), with the seeks libzip makes to complete the entries' headers.
struct CZipOutput::CDestination
{
    static constexpr size_t kBufferSize = 1 << 20;

    explicit CDestination(int descriptor) : fd(descriptor) { zip_error_init(&error); }
    ~CDestination() { zip_error_fini(&error); }

    // Writes count bytes at position with pwrite, retrying after EINTR; a write of 0 bytes is
    // reported as ENOSPC.
    bool WriteAt(const char* bytes, size_t count)
    {
        for (size_t done = 0; done < count;)
        {
            const ssize_t n = pwrite(fd, bytes + done, count - done, static_cast<off_t>(position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                zip_error_set(&error, ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        position += count;
        // end keeps the furthest byte written, so seeking back to complete a header does not
        // shrink the file.
        end = std::max(end, position);
        return true;
    }

    bool Flush()
    {
        // Buffered bytes always belong at position, so flushing writes them there and moves
        // position past them.
        const bool written = WriteAt(buffer.data(), buffered);
        buffered = 0;
        return written;
    }

    zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command)
        {
        case ZIP_SOURCE_SUPPORTS:
            // Listing the write commands tells libzip that this source can take a new archive.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE,
                                                  ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                                  ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                                  ZIP_SOURCE_REMOVE, -1);
        case ZIP_SOURCE_STAT:
            // A new archive: there is nothing to read yet (libzip takes a read failing for
            // ENOENT as "no archive there").
            zip_error_set(&error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            // Each write starts over at offset 0 with an empty 1 MiB buffer.
            buffer.resize(kBufferSize);
            position = end = 0;
            buffered = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            // Example: with 1 MiB minus 10 bytes buffered, a 100-byte piece first flushes and then
            // goes to the buffer's start, while a 2 MiB piece flushes and is written directly.
            if (buffered + length > buffer.size() && !Flush())
                return -1;
            // Large pieces go out from libzip's memory.
            if (length >= buffer.size())
                return WriteAt(static_cast<const char*>(data), length) ? static_cast<zip_int64_t>(length) : -1;
            std::memcpy(buffer.data() + buffered, data, length);
            buffered += length;
            return static_cast<zip_int64_t>(length);
        case ZIP_SOURCE_SEEK_WRITE:
        {
            // Buffered bytes are flushed first so that they land at the old position.
            if (!Flush())
                return -1;
            // data holds libzip's seek arguments, taken relative to position or end.
            const zip_int64_t target = zip_source_seek_compute_offset(position, end, data, length, &error);
            if (target < 0)
                return -1;
            position = static_cast<uint64_t>(target);
            return 0;
        }
        // The position libzip sees includes the bytes still buffered.
        case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(position + buffered);
        case ZIP_SOURCE_COMMIT_WRITE:
            // Truncating to end cuts whatever the descriptor held beyond the new archive.
            if (!Flush() || ftruncate(fd, static_cast<off_t>(end)) != 0)
            {
                zip_error_set(&error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE: return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_FREE: return 0;
        default: zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<CDestination*>(state)->Command(data, length, command);
    }

    int fd;
    zip_error_t error;
    std::vector<char> buffer;
    size_t buffered = 0;
    uint64_t position = 0;
    uint64_t end = 0;
};

namespace {

// The bytes [offset, offset + length) of a spool file, read with pread so that several such
// sources share the file without sharing a position.
struct CSpoolRange
{
    int fd;
    uint64_t offset;
    uint64_t length;
    time_t modified;
    uint64_t at = 0;
    zip_error_t error{};

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<CSpoolRange*>(state);
        switch (command)
        {
        // Opening rewinds the range, so libzip can read it more than once.
        case ZIP_SOURCE_OPEN: self->at = 0; return 0;
        case ZIP_SOURCE_READ:
        {
            // At the range's end count is 0, and returning 0 tells libzip the data has ended.
            const uint64_t count = std::min<uint64_t>(length, self->length - self->at);
            const ssize_t n = count ? pread(self->fd, data, count, static_cast<off_t>(self->offset + self->at)) : 0;
            // A short pread means the spool file holds less than the range; it is reported as EIO.
            if (n < 0 || static_cast<uint64_t>(n) != count)
            {
                zip_error_set(&self->error, ZIP_ER_READ, n < 0 ? errno : EIO);
                return -1;
            }
            self->at += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT:
        {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = self->length;
            stat->mtime = self->modified;
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, length);
        // libzip owns the range once the source exists and frees it with this command.
        case ZIP_SOURCE_FREE: delete self; return 0;
        default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

} // namespace

CZipOutput::CZipOutput(int fd) : m_Destination(new CDestination(fd))
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&CDestination::Callback, m_Destination, &error);
    if (source)
    {
        // ZIP_CREATE | ZIP_TRUNCATE starts an empty archive; the STAT answer makes libzip treat
        // the destination as holding none.
        m_Archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
        // A failed open leaves the source with the caller, so it is freed here.
        if (!m_Archive)
            zip_source_free(source);
    }
    // The reason is kept, and every later call on this output reports it.
    if (!m_Archive)
        m_OpenError = zip_error_strerror(&error);
    zip_error_fini(&error);
}

CZipOutput::~CZipOutput()
{
    if (m_Archive)
    {
        // Letting go of the copied entries touches their archives too.
        const auto locks = LockInputs();
        zip_discard(m_Archive);
    }
    // The destination is deleted only after the archive, whose source calls into it until the
    // archive is discarded.
    delete m_Destination;
}

std::vector<std::unique_lock<std::mutex>> CZipOutput::LockInputs()
{
    std::vector<std::unique_lock<std::mutex>> locks;
    for (CZipInput* input : m_Inputs)
        locks.emplace_back(input->Lock());
    return locks;
}

bool CZipOutput::Added(int64_t index, int32_t method, time_t modified, std::string& error)
{
    // A negative index means the add failed; a modified time of 0 leaves the entry's time as
    // libzip set it.
    if (index < 0 || zip_set_file_compression(m_Archive, static_cast<zip_uint64_t>(index), method, 0) != 0 ||
        (modified && zip_file_set_mtime(m_Archive, static_cast<zip_uint64_t>(index), modified, 0) != 0))
    {
        error = zip_strerror(m_Archive);
        return false;
    }
    return true;
}

bool CZipOutput::CopyEntry(CZipInput& input, size_t index, std::string& error)
{
    if (!m_Archive)
        return error = m_OpenError, false;
    const CZipInput::Entry& entry = input.Entries().at(index);
    // Each input is listed once, by raw pointer, so Close and the destructor can lock it; it must
    // outlive this output.
    if (std::find(m_Inputs.begin(), m_Inputs.end(), &input) == m_Inputs.end())
        m_Inputs.push_back(&input);
    const std::lock_guard lock(input.Lock());
    // The whole entry from its start: libzip copies the stored bytes without unpacking them.
    zip_source_t* source = zip_source_zip(m_Archive, input.Archive(), index, 0, 0, -1);
    const zip_int64_t added = source ? zip_file_add(m_Archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
    if (source && added < 0)
        zip_source_free(source);
    // The copied entry keeps the method it had in the package read.
    return Added(added, entry.method, entry.modified, error);
}

bool CZipOutput::AddSpooled(const std::string& name, int spoolFd, uint64_t offset, uint64_t length, time_t modified,
                            CZipPacking packing, std::string& error)
{
    if (!m_Archive)
        return error = m_OpenError, false;
    auto* range = new CSpoolRange{spoolFd, offset, length, modified};
    zip_source_t* source = zip_source_function(m_Archive, &CSpoolRange::Callback, range);
    // Without a source the range has no owner and is deleted here; once a source exists, its FREE
    // command deletes the range.
    if (!source)
        delete range;
    const zip_int64_t added = source ? zip_file_add(m_Archive, name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
    // A source that was not added is freed here; once added, it belongs to the archive.
    if (source && added < 0)
        zip_source_free(source);
    return Added(added, packing == CZipPacking::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, modified, error);
}

bool CZipOutput::Close(std::string& error)
{
    if (!m_Archive)
        return error = m_OpenError, false;
    // libzip reads the copied entries' stored bytes from their archives now.
    const auto locks = LockInputs();
    if (zip_close(m_Archive) != 0)
    {
        error = zip_strerror(m_Archive);
        return false;
    }
    // After a successful close the archive is gone, so the destructor skips discarding it; after a
    // failure the destructor discards it.
    m_Archive = nullptr;
    return true;
}
