// The program that draws a document, started as a child of the job's process so that a
// hostile document can take over little: nothing of the job's process goes with it but the
// document to read (its standard input), the pipe to write the PostScript to (its standard
// output) and a pipe for its reports (descriptor 3); standard error goes to /dev/null, where the
// renderers' chatter goes. It runs with no new privileges, no core dumps (they would hold the
// document), the rights of "nobody" when the job's process is root's, a limit on its address
// space and on its processor time, and it dies with the job's process. Its private temporary
// folder, the one folder it may write in, is made for it, given to it as descriptor 4 (TMPDIR
// and HOME name it through /proc/self/fd/4) and removed once it has ended. The program confines
// itself further before it reads the document (RenderSandbox.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct CRenderProcessLimits
{
    uint64_t m_MemoryBytes = uint64_t{2048} << 20;
    uint64_t m_CpuSeconds = 600;
};

class CRenderProcess
{
public:
    CRenderProcess() = default;
    // Kills a program still running, reaps it and removes its folder.
    ~CRenderProcess();
    CRenderProcess(const CRenderProcess&) = delete;
    CRenderProcess& operator=(const CRenderProcess&) = delete;

    // Starts the program (a full path) with the arguments (arguments[0] its own name); its
    // private folder is made in `temporaryParent`. document and output stay the caller's.
    // False, with the reason, when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments, int document, int output,
               const CRenderProcessLimits& limits, const std::string& temporaryParent, std::string& error);

    // The next line the program reported (without its line end, at most 4096 bytes); false
    // once it closed its reports, or once `running` is clear, which kills it.
    bool NextReport(std::string& line, const std::atomic<bool>& running);

    struct CEnd
    {
        // Exit status, or 0 when a signal ended it.
        int m_Status = 0;
        // The signal that ended it, or 0.
        int m_Signal = 0;
    };
    // Waits until the program has ended (killing it when `running` clears meanwhile) and
    // reaps it.
    CEnd Wait(const std::atomic<bool>& running);

private:
    void Kill();
    void RemoveFolder();

    int m_Pid = 0;
    int m_PidFd = -1;
    int m_Reports = -1;
    std::string m_Folder;
    std::string m_Pending;
    bool m_ReportsEnded = false;
};
