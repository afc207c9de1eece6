#include "ProtectKey.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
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
    return dir && *dir ? dir : "/etc/tev";
}

bool ReadKeyFile(const std::string& path, ProtectKey& key, bool& missing)
{
    missing = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        missing = errno == ENOENT;
        return false;
    }
    std::string text(256, '\0');
    size_t filled = 0;
    while (filled < text.size())
    {
        const ssize_t n = read(fd, text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(filled);
    const bool ok = ParseProtectKey(text, key);
    OPENSSL_cleanse(text.data(), text.size());
    return ok;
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

// Creates the key file with fresh random key material. Another process may create it at the
// same moment: the file appears whole (written aside, then linked into place) and the first
// one wins; the loser reads the winner's key.
bool CreateKeyFile(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        mkdir(path.substr(0, slash).c_str(), 0755); // an existing folder is fine

    ProtectKey fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
        return false;
    char text[34];
    for (size_t i = 0; i < fresh.size(); ++i)
        std::snprintf(text + 2 * i, 3, "%02x", fresh[i]);
    text[32] = '\n';
    text[33] = '\0';
    OPENSSL_cleanse(fresh.data(), fresh.size());

    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    bool ok = fd >= 0;
    if (ok)
    {
        ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text, 33) && fsync(fd) == 0;
        close(fd);
        if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
            ok = false;
        unlink(temp.c_str());
    }
    OPENSSL_cleanse(text, sizeof text);
    return ok;
}

} // namespace

bool ParseProtectKey(const std::string& text, ProtectKey& key)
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
            return false;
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

bool LoadProtectKey(ProtectKey& key)
{
    if (const char* value = std::getenv("TEV_PROTECT_KEY"))
        return ParseProtectKey(value, key);

    const std::string path = ProtectKeyFilePath();
    bool missing = false;
    if (ReadKeyFile(path, key, missing))
        return true;
    if (!missing)
        return false;
    return CreateKeyFile(path) && ReadKeyFile(path, key, missing);
}
