// Where tev-print puts a job: standard output ("-"), or a file that appears under its name only
// once the whole job was written. A file output is written to a temporary file beside it, which
// Commit renames into place; a run that fails, or ends without Commit, removes the temporary
// file and leaves whatever was under the output's name untouched.
#pragma once

#include <string>

class CJobOutput
{
public:
    CJobOutput() = default;
    ~CJobOutput();
    CJobOutput(const CJobOutput&) = delete;
    CJobOutput& operator=(const CJobOutput&) = delete;

    // Opens the output for a job read from inputFd (-1 when the input is not a descriptor).
    // False, with a message on standard error, when the output is the input itself or the
    // temporary file cannot be made.
    bool Open(const std::string& path, int inputFd);
    // The descriptor to write to. Unless it is standard output, the caller owns it and closes
    // it before Commit (a full disk may show only at the close).
    int Descriptor() const { return m_Fd; }
    bool IsStandardOutput() const { return m_Path == "-"; }
    // Gives the job its name (a file output); false, with a message, when that fails.
    bool Commit();

private:
    std::string m_Path;
    std::string m_TempPath;
    int m_Fd = -1;
};
