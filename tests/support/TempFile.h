// Files for tests: reading one whole, a file in /tmp made with the given content, and a folder
// in /tmp, each removed (with everything in it) at the end.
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

class CTempFolder
{
public:
    CTempFolder()
    {
        char pattern[] = "/tmp/tev-test-XXXXXX";
        if (mkdtemp(pattern))
            m_Path = pattern;
    }
    ~CTempFolder()
    {
        std::error_code ignored;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, ignored);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};
