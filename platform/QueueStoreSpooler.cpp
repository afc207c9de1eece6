/*
 * Serves printer API calls from a folder of queue files, one file per print queue, which is read
 * again on every call. OpenPrinter checks that the queue file can be read, or parses an XcvPort
 * name, and records the name and requested access in a handle table. Later calls look the handle
 * up under m_Lock, copy it out, and then work on files without that mutex held. Writers take the
 * folder's lock file and then atomically replace a queue file, so readers need no lock. Jobs live
 * only in memory, keyed by queue name and job id.
 */
#include "QueueStoreSpooler.h"

#include "QueueFile.h"
#include "SystemCodes.h"
#include "ThreadError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The only printer data key served, compared ignoring ASCII case; any other key reads as not found
// and writes as not supported.
constexpr std::u16string_view kDriverDataKey = u"PrinterDriverData";
// Marks a port handle name: "\\PC\, XcvPort COM1" splits into server "\\PC\" and port "COM1".
constexpr std::u16string_view kXcvPort = u", XcvPort ";
constexpr std::u16string_view kGetConfigInfo = u"GetConfigInfo";

// Only A-Z are folded, so other letters must match exactly. The four-iterator std::equal makes
// views of different lengths unequal.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
        return lower(x) == lower(y);
    });
}

// Turns a null pointer into an empty view, so a null data name simply fails the comparison in
// XcvData.
std::u16string_view TextOf(const char16_t* text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Holds the store's writers' lock while it lives. The lock file is its writers' alone (0600),
// or any user who may open it could take the lock and stall every writer; even so, a writer
// waits for it a bounded time and then fails, rather than hang behind a holder that never
// lets go.
class CWriterLock
{
public:
    // How long a writer waits for another writer before failing with ERROR_SHARING_VIOLATION.
    static constexpr auto kWait = std::chrono::seconds(5);

    explicit CWriterLock(const std::string& folder)
    {
        // O_NOFOLLOW makes a link planted under the lock name fail with ELOOP, which is reported
        // as access denied rather than followed.
        m_Fd = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_Fd < 0)
        {
            m_Error = errno == ELOOP ? ERROR_ACCESS_DENIED : SystemErrorOfErrno(errno);
            return;
        }
        struct stat info{};
        if (fstat(m_Fd, &info) != 0 || !S_ISREG(info.st_mode))
        {
            Give(ERROR_ACCESS_DENIED);
            return;
        }
        // A lock file that others may open (as earlier versions made it) becomes private.
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) && fchmod(m_Fd, 0600) != 0)
        {
            Give(SystemErrorOfErrno(errno));
            return;
        }
        // Polls with a non-blocking flock, sleeping 1, 2, 4, 8, 16, then 20 ms each time until the
        // deadline. EINTR retries at once without sleeping.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        auto pause = std::chrono::milliseconds(1);
        while (flock(m_Fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            {
                Give(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : SystemErrorOfErrno(errno));
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }
    ~CWriterLock()
    {
        if (m_Fd >= 0)
            close(m_Fd);  // closing the last descriptor releases the lock
    }
    CWriterLock(const CWriterLock&) = delete;
    CWriterLock& operator=(const CWriterLock&) = delete;

    // ERROR_SUCCESS while the lock is held; ERROR_SHARING_VIOLATION when another writer held
    // it all the while.
    uint32_t Error() const { return m_Error; }

private:
    // Closes the descriptor and sets it to -1 so the destructor does not close it again, and keeps
    // the error for Error().
    void Give(uint32_t error)
    {
        close(m_Fd);
        m_Fd = -1;
        m_Error = error;
    }

    int m_Fd = -1;
    uint32_t m_Error = ERROR_SUCCESS;
};

// Loops because write may take fewer bytes than asked. On any error other than EINTR it returns
// false and leaves errno for the caller.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// The replacement of a file gets the old file's owner and mode, so a write never widens who
// may read it (a queue may hold a community); a new file is its writer's alone (0600, as made).
bool TakeOwnerAndMode(int fd, const struct stat& old)
{
    struct stat made{};
    if (fstat(fd, &made) != 0)
        return false;
    // fchown is called only when the owner or group differs, since a writer that already matches
    // needs no change of owner.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // Only the permission bits are copied; setuid, setgid and sticky bits are not.
    return fchmod(fd, old.st_mode & 0777) == 0;
}

// Replaces path with text: a temporary file beside it, flushed, then renamed over it. A text
// that readers would refuse is not written, so a queue can never lock itself out.
bool ReplaceFile(const std::string& folder, const std::string& fileName, const std::string& text)
{
    if (text.size() > kMaxQueueFileBytes)
    {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    const std::string path = folder + "/" + fileName;
    struct stat old{};
    // lstat does not follow a link, so a link or a missing file counts as no old file: the new
    // file stays 0600, and the rename replaces the link itself.
    const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Short, whatever the queue's name: a file name of the longest length must be writable.
    std::string temporary = folder + "/.new-XXXXXX";
    // mkostemp replaces the X's with a unique suffix and creates the file with mode 0600.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        SetLastError(SystemErrorOfErrno(errno));
        return false;
    }
    // Owner and mode are set before any byte is written, so the text is never readable by more
    // users than the old file allowed. fsync runs before the rename so the name never points at
    // unflushed data.
    const bool written = (!replacing || TakeOwnerAndMode(fd, old)) && WriteAll(fd, text) && fsync(fd) == 0;
    // Kept because close may overwrite errno.
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0)
    {
        // Reports the rename's errno when writing and closing succeeded, and otherwise the earlier
        // write error.
        SetLastError(SystemErrorOfErrno(written && closed ? errno : writeError));
        // On any failure the temporary is removed, so the old file stays as it was.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string QueueStoreFolder()
{
    const char* folder = std::getenv("TEV_QUEUE_DIR");
    // An empty variable counts as unset.
    return folder && *folder ? std::string(folder) : std::string("/etc/tev/queues");
}

CQueueStoreSpooler& QueueStore()
{
    // A function-local static: built on first call, and its construction is thread-safe.
    static CQueueStoreSpooler store;
    return store;
}

CQueueStoreSpooler::CQueueStoreSpooler() : CQueueStoreSpooler(QueueStoreFolder())
{
}

CQueueStoreSpooler::CQueueStoreSpooler(std::string folder) : m_Folder(std::move(folder))
{
}

void CQueueStoreSpooler::AddJob(const JobRecord& job)
{
    std::lock_guard lock(m_Lock);
    // The same printer and id pair overwrites the earlier record.
    m_Jobs[{job.printer, job.id}] = job;
}

void CQueueStoreSpooler::RemoveJob(std::u16string_view printer, uint32_t jobId)
{
    std::lock_guard lock(m_Lock);
    m_Jobs.erase({std::u16string(printer), jobId});
}

std::string CQueueStoreSpooler::PathOf(std::u16string_view name) const
{
    const std::string fileName = QueueFileName(name);
    // Empty when QueueFileName rejects the name; callers treat that as an invalid printer name.
    return fileName.empty() ? std::string() : m_Folder + "/" + fileName;
}

bool CQueueStoreSpooler::ReadQueueFile(const std::string& path, CQueueFile& file) const
{
    // A link is no queue file: it could copy any file the reader may read into a queue that
    // others may read. A FIFO under the name cannot block the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // A missing queue reads as an invalid printer name. A link at the queue's path reads as
        // invalid data.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_INVALID_PRINTER_NAME
                     : errno == ELOOP                    ? ERROR_INVALID_DATA
                                                         : SystemErrorOfErrno(errno));
        return false;
    }
    struct stat info{};
    std::string text;
    // The size is checked before reading so an oversized or non-regular file is refused without
    // reading it.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kMaxQueueFileBytes;
    if (!ok)
        SetLastError(ERROR_INVALID_DATA);
    // Read at most one byte more than a queue file may hold, in case the file grows meanwhile.
    char buffer[8192];
    while (ok)
    {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
        {
            SetLastError(SystemErrorOfErrno(errno));
            ok = false;
        }
        else if (count == 0)
        {
            break;
        }
        else if (text.size() + static_cast<size_t>(count) > kMaxQueueFileBytes)
        {
            SetLastError(ERROR_INVALID_DATA);
            ok = false;
        }
        else
        {
            text.append(buffer, static_cast<size_t>(count));
        }
    }
    close(fd);
    // The caller's object is assigned only on success and stays unchanged on failure.
    if (ok)
        file = CQueueFile::Parse(text);
    return ok;
}

bool CQueueStoreSpooler::LoadQueue(std::u16string_view name, CQueueFile& file) const
{
    const std::string path = PathOf(name);
    if (path.empty())
    {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    return ReadQueueFile(path, file);
}

bool CQueueStoreSpooler::StoreQueue(std::u16string_view name, const CQueueFile& file)
{
    const std::string fileName = QueueFileName(name);
    if (fileName.empty())
    {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    // Creates the store folder on the first store. Only the last folder level is made, and an
    // existing folder is fine.
    if (mkdir(m_Folder.c_str(), 0755) != 0 && errno != EEXIST)
    {
        SetLastError(SystemErrorOfErrno(errno));
        return false;
    }
    // Held until ReplaceFile returns; its destructor releases the lock after the rename.
    const CWriterLock lock(m_Folder);
    if (lock.Error() != ERROR_SUCCESS)
    {
        SetLastError(lock.Error());
        return false;
    }
    return ReplaceFile(m_Folder, fileName, file.Format());
}

std::vector<std::u16string> CQueueStoreSpooler::QueueNames() const
{
    std::vector<std::u16string> names;
    // A folder that cannot be opened yields an empty list.
    if (DIR* folder = opendir(m_Folder.c_str()))
    {
        while (const dirent* entry = readdir(folder))
            if (auto name = QueueNameOfFile(entry->d_name))
                names.push_back(std::move(*name));
        closedir(folder);
    }
    // Sorted by UTF-16 code units, which fixes EnumPrinters' order and which queue XcvData finds
    // first.
    std::sort(names.begin(), names.end());
    return names;
}

PrinterRecord CQueueStoreSpooler::RecordOf(std::u16string_view name, const CQueueFile& file) const
{
    PrinterRecord record;
    record.name = name;
    record.port = file.Field(CQueueFile::kPort);
    record.driver = file.Field(CQueueFile::kDriver);
    record.comment = file.Field(CQueueFile::kComment);
    return record;
}

// Returns a copy, so the caller can use it after m_Lock is released even if the handle is closed
// meanwhile.
std::optional<CQueueStoreSpooler::OpenHandle> CQueueStoreSpooler::Lookup(HANDLE handle) const
{
    std::lock_guard lock(m_Lock);
    const auto found = m_Handles.find(reinterpret_cast<uintptr_t>(handle));
    if (found == m_Handles.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    return found->second;
}

bool CQueueStoreSpooler::OpenPrinter(const char16_t* name, HANDLE* printer, uint32_t desiredAccess,
                                     uint32_t optionFlags)
{
    if (!printer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *printer = nullptr;
    // *printer is already null here, so the caller sees null on every failure.
    if (!name || !*name)
    {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    const std::u16string_view text(name);
    OpenHandle handle;
    handle.access = desiredAccess;
    const size_t xcv = text.find(kXcvPort);
    if (xcv != std::u16string_view::npos)
    {
        // "<server>\, XcvPort <port>": the server may only be this machine.
        std::u16string_view server = text.substr(0, xcv);
        if (!server.empty())
        {
            if (!server.ends_with(u'\\'))
            {
                SetLastError(ERROR_INVALID_PRINTER_NAME);
                return false;
            }
            server.remove_suffix(1);
            // Strips every leading backslash: "\\PC\" becomes "\\PC" and then "PC"; "PC\" gives
            // "PC" too.
            while (server.starts_with(u'\\'))
                server.remove_prefix(1);
            char16_t own[256];
            uint32_t size = 256;
            // The server must match this machine's name ignoring ASCII case; any other server is
            // refused.
            if (!GetComputerName(own, &size) || !EqualsIgnoringAsciiCase(server, std::u16string_view(own, size)))
            {
                SetLastError(ERROR_INVALID_PRINTER_NAME);
                return false;
            }
        }
        // A port handle is not checked against any queue at open; XcvData looks for the port
        // later.
        handle.isPort = true;
        handle.name = text.substr(xcv + kXcvPort.size());
        if (handle.name.empty())
        {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return false;
        }
    }
    else
    {
        CQueueFile file;
        // A queue must be readable to be opened, but every later call reads the file again.
        if (!LoadQueue(text, file))
            return false;
        handle.name = text;
    }
    std::lock_guard lock(m_Lock);
    // Ids only grow, so a closed handle's id is not handed out again.
    const uintptr_t id = m_NextHandle;
    m_NextHandle += 8;
    m_Handles.emplace(id, std::move(handle));
    *printer = reinterpret_cast<HANDLE>(id);
    return true;
}

bool CQueueStoreSpooler::ClosePrinter(HANDLE printer)
{
    std::lock_guard lock(m_Lock);
    // erase returns how many entries it removed; zero means the handle was not open.
    if (m_Handles.erase(reinterpret_cast<uintptr_t>(printer)) == 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool CQueueStoreSpooler::GetPrinter(HANDLE printer, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed)
{
    const auto handle = Lookup(printer);
    if (!handle)
        return false;
    if (handle->isPort)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (level != 2)
    {
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    CQueueFile file;
    // Read again so the result reflects the file now. A queue removed since open fails with
    // ERROR_INVALID_PRINTER_NAME.
    if (!LoadQueue(handle->name, file))
        return false;
    const PrinterRecord record = RecordOf(handle->name, file);
    return PackPrinterInfo2(std::span(&record, 1), buffer, size, needed);
}

bool CQueueStoreSpooler::EnumPrinters(uint32_t flags, uint32_t level, uint8_t* buffer, uint32_t size,
                                      uint32_t* needed, uint32_t* returned)
{
    if (!returned)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *returned = 0;
    if (level != 2)
    {
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    std::vector<PrinterRecord> records;
    // Without PRINTER_ENUM_LOCAL no records are gathered, and the call still succeeds with zero
    // returned.
    if (flags & PRINTER_ENUM_LOCAL)
    {
        for (const auto& name : QueueNames())
        {
            CQueueFile file;
            // A queue that cannot be read now is not listed.
            if (LoadQueue(name, file))
                records.push_back(RecordOf(name, file));
        }
    }
    if (!PackPrinterInfo2(records, buffer, size, needed))
        return false;
    *returned = static_cast<uint32_t>(records.size());
    return true;
}

bool CQueueStoreSpooler::GetJob(HANDLE printer, uint32_t jobId, uint32_t level, uint8_t* buffer, uint32_t size,
                                uint32_t* needed)
{
    const auto handle = Lookup(printer);
    if (!handle)
        return false;
    if (handle->isPort)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (level != 1)
    {
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    JobRecord job;
    {
        std::lock_guard lock(m_Lock);
        // Keyed by the handle's queue name, so the id of another queue's job is not found.
        const auto found = m_Jobs.find({handle->name, jobId});
        if (found == m_Jobs.end())
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        job = found->second;
    }
    return PackJobInfo1(job, buffer, size, needed);
}

uint32_t CQueueStoreSpooler::GetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName,
                                              uint32_t* type, uint8_t* data, uint32_t size, uint32_t* needed)
{
    const auto handle = Lookup(printer);
    if (!handle || handle->isPort)
        return ERROR_INVALID_HANDLE;
    if (!keyName || !valueName || !needed)
        return ERROR_INVALID_PARAMETER;
    if (!EqualsIgnoringAsciiCase(keyName, kDriverDataKey))
        return ERROR_FILE_NOT_FOUND;
    CQueueFile file;
    if (!LoadQueue(handle->name, file))
        return GetLastError();
    const auto value = file.Value(valueName);
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    std::vector<uint8_t> bytes;
    // A DWORD is returned as its four bytes in host order.
    if (value->type == REG_DWORD)
    {
        bytes.resize(sizeof(uint32_t));
        std::memcpy(bytes.data(), &value->number, sizeof(uint32_t));
    }
    else
    {
        bytes = TextValueBytes(value->text);
    }
    if (type)
        *type = value->type;
    *needed = static_cast<uint32_t>(bytes.size());
    if (!data || size < bytes.size())
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

uint32_t CQueueStoreSpooler::SetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName,
                                              uint32_t type, const uint8_t* data, uint32_t size)
{
    const auto handle = Lookup(printer);
    if (!handle || handle->isPort)
        return ERROR_INVALID_HANDLE;
    // Writing needs full access as requested at open; OpenPrinter records the access but does not
    // check it.
    if ((handle->access & PRINTER_ALL_ACCESS) != PRINTER_ALL_ACCESS)
        return ERROR_ACCESS_DENIED;
    // Null data is allowed only with size zero, which stores an empty text.
    if (!keyName || !valueName || !*valueName || (!data && size))
        return ERROR_INVALID_PARAMETER;
    if (!EqualsIgnoringAsciiCase(keyName, kDriverDataKey))
        return ERROR_NOT_SUPPORTED;
    CPrinterDataValue value;
    value.type = type;
    if (type == REG_DWORD)
    {
        if (size != sizeof(uint32_t))
            return ERROR_INVALID_PARAMETER;
        // memcpy reads the possibly unaligned input bytes.
        std::memcpy(&value.number, data, sizeof(uint32_t));
    }
    else if (type == REG_SZ || type == REG_EXPAND_SZ)
    {
        if (size % sizeof(char16_t) != 0)
            return ERROR_INVALID_PARAMETER;
        // For example, size 10 gives 5 units, and "ab\0cd" is then cut to "ab".
        value.text.resize(size / sizeof(char16_t));
        if (size)
            std::memcpy(value.text.data(), data, size);
        // A stored text ends at its first zero unit.
        value.text.resize(std::u16string_view(value.text.c_str()).size());
    }
    else
    {
        return ERROR_NOT_SUPPORTED;
    }

    // Taken before loading, so another writer cannot change the file between this read and the
    // replace.
    const CWriterLock lock(m_Folder);
    if (lock.Error() != ERROR_SUCCESS)
        return lock.Error();
    CQueueFile file;
    if (!LoadQueue(handle->name, file))
        return GetLastError();
    // SetValue refuses text it cannot store, such as an unpaired surrogate.
    if (!file.SetValue(valueName, value))
        return ERROR_INVALID_PARAMETER;
    if (!ReplaceFile(m_Folder, QueueFileName(handle->name), file.Format()))
        return GetLastError();
    return ERROR_SUCCESS;
}

bool CQueueStoreSpooler::XcvData(HANDLE xcv, const char16_t* dataName, const uint8_t* input, uint32_t inputSize,
                                 uint8_t* output, uint32_t outputSize, uint32_t* needed, uint32_t* status)
{
    const auto handle = Lookup(xcv);
    if (!handle)
        return false;
    // With a port handle, a missing status or needed is an invalid parameter; with a printer
    // handle, it is an invalid handle.
    if (!handle->isPort || !status || !needed)
    {
        SetLastError(handle->isPort ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return false;
    }
    *needed = 0;
    // Request-level failures go in *status while the call returns true. A false return means the
    // handle or pointers were bad.
    if (TextOf(dataName) != kGetConfigInfo)
    {
        *status = ERROR_NOT_SUPPORTED;
        return true;
    }
    CONFIG_INFO_DATA_1 request{};
    if (!input || inputSize < sizeof request)
    {
        *status = ERROR_INVALID_PARAMETER;
        return true;
    }
    // Copied out because the input may be unaligned.
    std::memcpy(&request, input, sizeof request);
    if (request.dwVersion != 1)
    {
        *status = ERROR_INVALID_PARAMETER;
        return true;
    }
    *needed = sizeof(PORT_DATA_1);
    if (!output || outputSize < sizeof(PORT_DATA_1))
    {
        *status = ERROR_INSUFFICIENT_BUFFER;
        return true;
    }

    // The port's host is the one its queues name (the first in name order); a port without
    // one is no network port.
    std::u16string host;
    // Keeps the last read failure, so a host that may sit in a file the caller cannot read gives
    // access denied.
    uint32_t unreadable = 0;
    for (const auto& name : QueueNames())
    {
        CQueueFile file;
        if (!LoadQueue(name, file))
        {
            unreadable = GetLastError();
            continue;
        }
        if (file.Field(CQueueFile::kPort) == handle->name && !file.Field(CQueueFile::kPortHost).empty())
        {
            host = file.Field(CQueueFile::kPortHost);
            break;
        }
    }
    PORT_DATA_1 port{};
    // No host gives access denied when the last unreadable queue was denied, and not supported
    // otherwise. A host or port name too long for the fields gives invalid data.
    if (host.empty() || host.size() > std::size(port.sztHostAddress) ||
        handle->name.size() >= std::size(port.sztPortName))
    {
        *status = host.empty() && unreadable == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED
                  : host.empty()                                 ? ERROR_NOT_SUPPORTED
                                                                 : ERROR_INVALID_DATA;
        return true;
    }
    // The name is shorter than the array here, and port{} zeroed the rest, so the copy stays
    // zero-terminated.
    std::copy(handle->name.begin(), handle->name.end(), port.sztPortName);
    port.dwVersion = 1;
    port.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    port.cbSize = sizeof port;
    std::copy(host.begin(), host.end(), port.sztHostAddress);
    std::memcpy(output, &port, sizeof port);
    *status = ERROR_SUCCESS;
    return true;
}
