// A folder of pipes of the test's own (TEV_PIPE_DIR for the test's duration), shared like
// /tmp: anyone may add to it, only owners remove.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class CPipeFolderScope
{
public:
    CPipeFolderScope()
    {
        char pattern[] = "/tmp/tev-pipes-XXXXXX";
        if (mkdtemp(pattern))
        {
            m_Path = pattern;
            chmod(m_Path.c_str(), 01777);
        }
        setenv("TEV_PIPE_DIR", m_Path.c_str(), 1);
    }
    ~CPipeFolderScope()
    {
        unsetenv("TEV_PIPE_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    CPipeFolderScope(const CPipeFolderScope&) = delete;
    CPipeFolderScope& operator=(const CPipeFolderScope&) = delete;

    const std::string& Path() const { return m_Path; }
    bool IsEmpty() const { return std::filesystem::is_empty(m_Path); }

private:
    std::string m_Path;
};
