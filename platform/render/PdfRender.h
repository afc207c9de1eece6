// Drawing a PDF document as PostScript: poppler draws each page as it prints it (with the
// annotations and form fields that print, in their appearance) onto cairo's PostScript surface,
// one PostScript page per PDF page at the size of its crop box with its rotation applied, so a
// wide page stays wide. A placer, when given, places each page's content on the page (the
// margin methods that shrink or clip the page's image). A document poppler cannot read (damaged,
// or locked by a password), one with more pages than the limits allow, a page beyond the limits
// and a page not drawn whole end the stage with a message; nothing written by then is a whole
// document. Damage poppler recovers from (a cross-reference table it rebuilds, an operator it
// does not know) does not.
#pragma once

#include "PagePlacement.h"
#include "RenderLimits.h"
#include "RenderObserver.h"

#include <atomic>
#include <cstddef>
#include <string>

class CPdfRenderStage
{
public:
    explicit CPdfRenderStage(CRenderLimits limits = {}, CPagePlacer placer = {})
        : m_Limits(limits), m_Placer(std::move(placer))
    {
    }

    // Draws the document in the file `fd` to the file `output` (both stay the caller's).
    // `running` is read before each page: once it is clear, the stage stops. False, with the
    // reason in Error(), when the stage did not write a whole document.
    bool Render(int fd, int output, const std::atomic<bool>& running, CRenderObserver* observer = nullptr);

    const std::string& Error() const { return m_Error; }
    // Pages written by the last run.
    size_t Pages() const { return m_Pages; }

private:
    bool Fail(std::string reason);

    CRenderLimits m_Limits;
    CPagePlacer m_Placer;
    std::string m_Error;
    size_t m_Pages = 0;
};
