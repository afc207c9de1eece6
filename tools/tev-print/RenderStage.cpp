/*
 * Reads the render limits from the environment and runs the drawing program as a process of its
 * own. It turns the program's report lines into progress and its end into a reason in words. Read
 * must run before a stage is built, because the stage keeps its own copy of the settings. The
 * constructor chooses the PDF margin arguments. Run starts the process and hands it the output,
 * reads reports until they end, then waits, and EndInWords explains a bad end. The page counts and
 * the memory flag gathered from the reports shape that explanation.
 */
#include "RenderStage.h"

#include "PreStage.h"
#include "ProgramFolder.h"
#include "RenderText.h"
#include "prefilter/MarginGeometry.h"
#include "settings/PrintTicket.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProgram = "TevV4Win-render";

// A whole number from 1 to `most`, or the default when the setting is unset or empty.
bool ReadSetting(const char* name, uint64_t most, uint64_t& value, std::string& error)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return true;
    uint64_t number = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, number);
    if (result.ec != std::errc() || result.ptr != end || number < 1 || number > most)
    {
        error = std::string(name) + " must be a whole number from 1 to " + std::to_string(most) + ", not \"" +
                Printable(text) + "\"";
        return false;
    }
    value = number;
    return true;
}

} // namespace

bool CRenderSettings::Read(std::string& error)
{
    // The memory limit is set in MiB, so the current bytes are shifted down to make the default
    // and shifted back up afterwards. The 2^30 cap keeps 2^30 << 20 within 64 bits.
    uint64_t memoryMb = m_Process.m_MemoryBytes >> 20;
    // The chain stops at the first setting that fails, so error names only that one and the later
    // settings are not read.
    if (!ReadSetting("TEV_RENDER_MEMORY_MB", uint64_t{1} << 30, memoryMb, error) ||
        !ReadSetting("TEV_RENDER_CPU_SECONDS", uint64_t{1} << 30, m_Process.m_CpuSeconds, error) ||
        !ReadSetting("TEV_RENDER_MAX_PAGES", uint64_t{1} << 30, m_Limits.m_MaxPages, error))
        return false;
    m_Process.m_MemoryBytes = memoryMb << 20;
    // The renderer reads a part whole, beside what it draws from it.
    m_Limits.m_MaxPartBytes = m_Process.m_MemoryBytes / 2;
    return true;
}

CRenderStage::CRenderStage(CDocumentKind kind, const CRenderSettings& settings, const MarginData* margins)
    : m_Kind(kind), m_Settings(settings)
{
    // Placement is chosen only for a PDF, and only when ActsOnPageImage holds for the margins.
    // Margin method 1 gives --shrink and any other method gives --clip. The two margin sizes are
    // joined as "a,b".
    if (margins && kind == CDocumentKind::Pdf && ActsOnPageImage(*margins))
    {
        m_Placement = margins->m_MarginMethod == 1 ? "--shrink" : "--clip";
        m_Margins = std::to_string(margins->m_MarginSize[0]) + "," + std::to_string(margins->m_MarginSize[1]);
    }
}

bool CRenderStage::Run(int document, int output, const std::atomic<bool>& running, CJobProgress& progress)
{
    // Closes the output on every early return. Once the process has the output, fd is set to -1 so
    // the destructor does not close it a second time.
    struct COutput
    {
        int fd;
        ~COutput() { close(fd); }
    } owned{output};

    const std::string folder = PrivateLibraryFolder();
    if (folder.empty())
    {
        m_Failure = "the drawing program was not found: the private library folder is missing";
        return false;
    }
    // The program name goes in as argv[0], followed by the kind and the page-side and page-count
    // limits; the placement pair comes last when one was chosen.
    std::vector<std::string> arguments = {kProgram, m_Kind == CDocumentKind::Pdf ? "pdf" : "xps", "--max-page-side",
                                          std::to_string(m_Settings.m_Limits.m_MaxPageSide), "--max-pages",
                                          std::to_string(m_Settings.m_Limits.m_MaxPages)};
    if (!m_Placement.empty())
    {
        arguments.push_back(m_Placement);
        arguments.push_back(m_Margins);
    }
    CRenderProcess process;
    std::string error;
    if (!process.Start(folder + "/" + kProgram, arguments, document, output, m_Settings.m_Process, TemporaryFolder(),
                       error))
    {
        m_Failure = error;
        return false;
    }
    // The drawing process has the output now: its end is the end of the PostScript.
    close(owned.fd);
    owned.fd = -1;

    std::string reported;
    std::string line;
    // Each line is a word, a space and the rest, and unknown words are ignored. "pages N" sets the
    // total and "page N" the last page drawn. "memory" sets the flag, "note" goes to standard
    // error, and "fail" keeps the last reason given. strtoull gives 0 for text that is not a
    // number.
    while (process.NextReport(line, running))
    {
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "pages")
        {
            m_Pages = std::strtoull(rest.c_str(), nullptr, 10);
            progress.Pages(m_Pages);
        }
        else if (word == "page")
        {
            m_Drawn = std::strtoull(rest.c_str(), nullptr, 10);
            progress.PageDrawn(m_Drawn);
        }
        else if (word == "memory")
            m_MemoryRanOut = true;
        else if (word == "note")
            std::fprintf(stderr, "tev-print: %s\n", Printable(rest).c_str());
        else if (word == "fail")
            reported = Printable(rest);
    }
    // The stop is checked after Wait, so a stopped job reports the stop rather than whatever
    // status or signal the process ended with.
    const CRenderProcess::CEnd end = process.Wait(running);
    if (!running.load())
    {
        m_Failure = "the job was stopped";
        return false;
    }
    if (end.m_Signal == 0 && end.m_Status == 0)
        return true;
    // The process's own fail reason is used only for a normal exit; an end by signal is always put
    // in words by EndInWords.
    m_Failure = end.m_Signal == 0 && !reported.empty() ? reported : EndInWords(end);
    // With 2048 MiB set, this appends " (the drawing may use 2048 MB: TEV_RENDER_MEMORY_MB)".
    if (m_MemoryRanOut)
        m_Failure += " (the drawing may use " + std::to_string(m_Settings.m_Process.m_MemoryBytes >> 20) +
                     " MB: TEV_RENDER_MEMORY_MB)";
    return false;
}

std::string CRenderStage::EndInWords(const CRenderProcess::CEnd& end) const
{
    std::string words;
    switch (end.m_Signal)
    {
    case 0:
        words = "the drawing process ended with status " + std::to_string(end.m_Status);
        break;
    case SIGXCPU:
        words = "the drawing process used up its processor time (" +
                std::to_string(m_Settings.m_Process.m_CpuSeconds) + " s: TEV_RENDER_CPU_SECONDS)";
        break;
    case SIGSYS:
        words = "the drawing process made a system call that drawing never needs and was ended";
        break;
    // Any other signal is read as running out of memory only when the process reported "memory".
    default:
        if (m_MemoryRanOut)
            words = "the drawing process ran out of memory";
        else
            words = std::string("the drawing process was ended by signal ") + std::to_string(end.m_Signal) + " (" +
                    strsignal(end.m_Signal) + ")";
    }
    // With 10 pages reported and 3 drawn, the text ends " while drawing page 4 of 10"; nothing is
    // added when no total was reported.
    if (m_Pages > 0 && m_Drawn < m_Pages)
        words += " while drawing page " + std::to_string(m_Drawn + 1) + " of " + std::to_string(m_Pages);
    return words;
}
