// Files for tests: reading one whole, and a file in /tmp made with the given content and removed
// at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CTempFile
{
public:
    explicit CTempFile(const std::string& content = "")
    {
        char pattern[] = "/tmp/tev-test-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        m_Path = pattern;
        std::ofstream(m_Path, std::ios::binary) << content;
    }
    ~CTempFile() { std::filesystem::remove(m_Path); }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string Content() const { return ReadFile(m_Path); }

private:
    std::string m_Path;
};
