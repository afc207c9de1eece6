// Drawing an XPS package as PostScript: libgxps draws each fixed page onto cairo's PostScript
// surface, one PostScript page per fixed page at the page's own size. The package's limits are
// the caller's to check before (RenderLimits.h); the size of each page is checked as it is
// drawn. A package libgxps cannot read, a page it cannot draw and a page beyond the limits end
// the stage with a message naming what was wrong; nothing written by then is a whole document.
#pragma once

#include "RenderLimits.h"
#include "RenderObserver.h"

#include <atomic>
#include <cstddef>
#include <string>

class CXpsRenderStage
{
public:
    explicit CXpsRenderStage(CRenderLimits limits = {}) : m_Limits(limits) {}

    // Draws the package in the file `fd` to the file `output` (both stay the caller's).
    // `running` is read before each page: once it is clear, the stage stops. False, with the
    // reason in Error(), when the stage did not write a whole document.
    bool Render(int fd, int output, const std::atomic<bool>& running, CRenderObserver* observer = nullptr);

    const std::string& Error() const { return m_Error; }
    // Pages written by the last run.
    size_t Pages() const { return m_Pages; }

private:
    bool Fail(std::string reason);

    CRenderLimits m_Limits;
    std::string m_Error;
    size_t m_Pages = 0;
};
