/*
 * Finds, checks and, when needed, creates the key material that ProtectKey.h describes.
 * LoadProtectKey uses TEV_PROTECT_KEY whenever it is set. Otherwise it creates the key file's
 * folder if needed, judges the folder with DistrustOf, and reads the file through ReadKeyFile,
 * which opens it without following links and judges the open descriptor rather than the name. A
 * missing file is made by CreateKeyFile and then read again through the same checks, so a file
 * written by another process passes only on the same terms. Each failure becomes one line through
 * Refuse.
 */
#include "ProtectKey.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ConfigDir()
{
    const char* dir = std::getenv("TEV_CONFIG_DIR");
    // An unset variable and an empty one both fall back to the default folder.
    return dir && *dir ? dir : "/etc/tev";
}

std::string FolderOf(const std::string& path)
{
    // "/etc/tev/protect.key" gives "/etc/tev", "/protect.key" gives "/", and a name without a
    // slash gives ".".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file or folder with these properties cannot be trusted to hold the key material
// (nobody but the effective user, or root for the folder, may have written it); empty when
// it can.
std::string DistrustOf(const struct stat& info, bool isFolder)
{
    const uid_t self = geteuid();
    if (isFolder)
    {
        if (!S_ISDIR(info.st_mode))
            return "its folder is not a folder";
        // Root is allowed as the folder's owner so that a system folder such as /etc/tev passes;
        // the file itself must belong to the effective user.
        if (info.st_uid != self && info.st_uid != 0)
            return "its folder belongs to another user";
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return "its folder may be written by group or others";
        return {};
    }
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (info.st_uid != self)
        return "belongs to another user";
    // S_IRWXG | S_IRWXO covers every group and other bit, so 0640 or 0604 are refused while 0600
    // and 0400 pass.
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        return "group or others have permissions on it (it must be 0600)";
    return {};
}

enum class ReadOutcome
{
    Read,
    Missing,
    Refused
};

// Missing is returned only for ENOENT at open, which lets the caller create the file; any other
// failure, distrust or unparsable content is Refused with reason set.
ReadOutcome ReadKeyFile(const std::string& path, ProtectKey& key, std::string& reason)
{
    // No link is followed, and a FIFO planted under the name cannot block the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
            return ReadOutcome::Missing;
        reason = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
        return ReadOutcome::Refused;
    }
    struct stat info{};
    // The descriptor already opened is judged, not the path, so the file checked is the file read
    // even if the name is swapped meanwhile.
    if (fstat(fd, &info) != 0)
        reason = std::strerror(errno);
    else
        reason = DistrustOf(info, false);
    if (!reason.empty())
    {
        close(fd);
        return ReadOutcome::Refused;
    }
    // Up to 256 bytes are read; an error other than EINTR, or end of file, ends the loop, and the
    // buffer is cleansed whether parsing succeeds or not.
    char text[256];
    size_t filled = 0;
    while (filled < sizeof text)
    {
        const ssize_t n = read(fd, text + filled, sizeof text - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += static_cast<size_t>(n);
    }
    close(fd);
    const bool ok = ParseProtectKey(std::string_view(text, filled), key);
    OPENSSL_cleanse(text, sizeof text);
    if (!ok)
    {
        reason = "does not hold 32 hexadecimal digits";
        return ReadOutcome::Refused;
    }
    return ReadOutcome::Read;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size)
    {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Creates the key file with fresh random key material. The file appears whole (written aside,
// then linked into place, which fails when the name exists) and only when nothing is there
// yet: another process creating it at the same moment wins or loses, and the loser reads the
// winner's key, which must then pass the same checks as any other.
bool CreateKeyFile(const std::string& path, const std::string& folder, std::string& reason)
{
    ProtectKey fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
    {
        reason = "no random bytes for new key material";
        return false;
    }
    // Each byte becomes two lowercase digits (0x0a gives "0a"), so 32 digits and a newline are
    // written; the size 3 leaves snprintf room for its zero, which the next pair overwrites.
    char text[34];
    for (size_t i = 0; i < fresh.size(); ++i)
        std::snprintf(text + 2 * i, 3, "%02x", fresh[i]);
    text[32] = '\n';
    text[33] = '\0';
    OPENSSL_cleanse(fresh.data(), fresh.size());

    std::string temp = folder + "/.protect-key.XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    bool ok = fd >= 0;
    if (ok)
    {
        // The file is complete and flushed before the link gives it its name.
        ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text, 33) && fsync(fd) == 0;
        close(fd);
        // EEXIST means another process linked its key first; that still counts as success, and the
        // caller reads that file.
        if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
            ok = false;
        // unlink may change errno, so the value from the failing step is kept for the reason text.
        const int error = errno;
        unlink(temp.c_str());
        errno = error;
    }
    if (!ok)
        reason = std::string("cannot be created: ") + std::strerror(errno);
    OPENSSL_cleanse(text, sizeof text);
    return ok;
}

bool Refuse(std::string* problem, const std::string& what, const std::string& reason)
{
    if (problem)
        *problem = what + ": " + reason;
    return false;
}

} // namespace

// key is assigned only after all 32 digits convert, so a bad text leaves the caller's key
// unchanged; "0a1B…" gives bytes 0x0a, 0x1b, and so on.
bool ParseProtectKey(std::string_view text, ProtectKey& key)
{
    std::string_view digits(text);
    while (!digits.empty() && IsBlank(digits.front()))
        digits.remove_prefix(1);
    while (!digits.empty() && IsBlank(digits.back()))
        digits.remove_suffix(1);
    if (digits.size() != 2 * key.size())
        return false;
    ProtectKey parsed{};
    for (size_t i = 0; i < key.size(); ++i)
    {
        const int hi = HexValue(digits[2 * i]);
        const int lo = HexValue(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
        {
            OPENSSL_cleanse(parsed.data(), parsed.size());
            return false;
        }
        parsed[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    key = parsed;
    OPENSSL_cleanse(parsed.data(), parsed.size());
    return true;
}

std::string ProtectKeyFilePath()
{
    const char* file = std::getenv("TEV_PROTECT_KEY_FILE");
    if (file && *file)
        return file;
    return ConfigDir() + "/protect.key";
}

bool LoadProtectKey(ProtectKey& key, std::string* problem)
{
    // A set variable, even an empty one, decides alone and the file is never consulted; an empty
    // value has 0 digits and fails.
    if (const char* value = std::getenv("TEV_PROTECT_KEY"))
        return ParseProtectKey(value, key) || Refuse(problem, "TEV_PROTECT_KEY", "not 32 hexadecimal digits");

    const std::string path = ProtectKeyFilePath();
    const std::string folder = FolderOf(path);
    mkdir(folder.c_str(), 0755); // an existing folder is fine; the check below judges either
    struct stat info{};
    if (stat(folder.c_str(), &info) != 0)
        return Refuse(problem, path, std::string("its folder: ") + std::strerror(errno));
    std::string reason = DistrustOf(info, true);
    if (!reason.empty())
        return Refuse(problem, path, reason);

    ReadOutcome outcome = ReadKeyFile(path, key, reason);
    if (outcome == ReadOutcome::Missing)
    {
        if (!CreateKeyFile(path, folder, reason))
            return Refuse(problem, path, reason);
        outcome = ReadKeyFile(path, key, reason);
    }
    if (outcome == ReadOutcome::Read)
        return true;
    // Missing on the second read means the name disappeared between creation and reading.
    return Refuse(problem, path, outcome == ReadOutcome::Missing ? "vanished after it was created" : reason);
}
