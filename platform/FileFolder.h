// A folder that new files are made in by name. Names are taken relative to the folder as it
// was when opened, so a later rename of a folder on its path cannot redirect them. A new file
// is created only where nothing has its name: never over an existing file, never through a
// symbolic link (not even a dangling one), so a link planted under the name cannot make the
// file land elsewhere.
#pragma once

#include <string>

class CFileFolder
{
public:
    // Opened() is false when the path is not a folder that can be opened.
    explicit CFileFolder(const std::string& path);
    ~CFileFolder();
    CFileFolder(const CFileFolder&) = delete;
    CFileFolder& operator=(const CFileFolder&) = delete;

    bool Opened() const { return m_Fd >= 0; }

    // A descriptor of the new file `name`, open for writing, mode 0600 (before the umask),
    // close-on-exec, owned by the caller; -1 with errno otherwise (EEXIST: the name is taken).
    // The file belongs to the calling thread's file identity (Impersonation.h).
    int CreateNew(const std::string& name) const;

private:
    int m_Fd;
};
