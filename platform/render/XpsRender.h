// The render stage of the job: an XPS package becomes PostScript in this process, drawn by
// libgxps onto cairo's PostScript surface, one PostScript page per fixed page at the page's own
// size. The PostScript goes to a write stream (a pipe to the next stage, a file); cairo keeps
// the pages it has drawn in an unnamed temporary file of its own and writes the document out
// once the last page is drawn, so that the fonts it needs stand ahead of them.
//
// Before anything is drawn, the package is checked against limits that no real job reaches, so
// that a hostile one cannot make the stage take all memory or run for ever: the size of each
// page, how deeply its markup nests, and the pixel size each image states in its header. A
// package beyond a limit, a package libgxps cannot read and a page it cannot draw end the stage
// with a message naming what was wrong; nothing written by then is a whole job.
#pragma once

#include "PrintPipeline.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

struct CRenderLimits
{
    // Page sides in page units (1/96 inch): 100 m.
    double m_MaxPageSide = 100000.0 / 25.4 * 96.0;
    // Elements inside elements, in any markup part of the package.
    uint32_t m_MaxNesting = 256;
    // An image's sides, in pixels (the most cairo draws), and its pixels: 2 GiB when decoded.
    uint64_t m_MaxImageSide = 32767;
    uint64_t m_MaxImagePixels = uint64_t{1} << 29;
};

// Checks the package in the file `fd` (which stays the caller's) against the limits; false,
// with the reason in error, when it goes beyond one of them. Entries whose index is in
// `checked` were checked by the caller as it made the package (CheckPartLimits) and are not
// read again.
bool CheckPackageLimits(int fd, const CRenderLimits& limits, std::string& error,
                        const std::set<size_t>& checked = {});
// Checks one part, read from its stream, against the limits; name is the part's name in the
// package, for the message.
bool CheckPartLimits(IPrintReadStream* part, const std::string& name, const CRenderLimits& limits,
                     std::string& error);

class CXpsRenderStage
{
public:
    explicit CXpsRenderStage(CRenderLimits limits = {}) : m_Limits(limits) {}

    // Renders the package in the file `fd` (which stays the caller's) to output, which is not
    // closed. `running` is read before each page: once it is clear, the stage stops. False,
    // with the reason in Error(), when the stage did not write a whole document. A caller that
    // made the package from parts it checked against the limits itself says so in
    // `limitsChecked`; otherwise the package is checked before anything is drawn.
    bool Render(int fd, IPrintWriteStream* output, const std::atomic<bool>& running, bool limitsChecked = false);
    // A package read from a stream is first kept in an unnamed temporary file in `folder`
    // (its name is never in the folder), since its parts are read in the order its pages ask.
    bool Render(IPrintReadStream* package, const std::string& folder, IPrintWriteStream* output,
                const std::atomic<bool>& running);

    const std::string& Error() const { return m_Error; }
    // Pages written by the last run.
    size_t Pages() const { return m_Pages; }

private:
    bool Fail(std::string reason);

    CRenderLimits m_Limits;
    std::string m_Error;
    size_t m_Pages = 0;
};
