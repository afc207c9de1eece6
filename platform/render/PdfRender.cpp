/*
 * Draws a PDF document into PostScript, one page at a time. Render resets the last run's state and
 * opens the document through poppler. It checks the page count and each page's size against the
 * limits, then draws each page onto a CPostScriptDocument, shifted and clipped by the placer when
 * one is given. The observer hears of every page, and its shortfall can still fail a page after it
 * is drawn. Every failure goes through Fail, and only Finish at the end sends the document to
 * `output`.
 */
#include "PdfRender.h"

#include "GObjectRef.h"
#include "PostScriptDocument.h"
#include "RenderText.h"

#include <poppler.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

// Keeps the reason for Error() and returns false, so that each check in Render ends it with one
// return statement.
bool CPdfRenderStage::Fail(std::string reason)
{
    m_Error = std::move(reason);
    return false;
}

bool CPdfRenderStage::Render(int fd, int output, const std::atomic<bool>& running, CRenderObserver* observer)
{
    m_Pages = 0;
    m_Error.clear();
    // A default-constructed observer stands in when none is given, so the calls below need no null
    // checks.
    CRenderObserver quiet;
    CRenderObserver& tell = observer ? *observer : quiet;

    // poppler takes the descriptor it is given and closes it with the document.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return Fail("the document cannot be read");
    GError* failure = nullptr;
    // The duplicate `own` goes to poppler, not `fd`, so the caller's descriptor stays open after
    // the document is released.
    CGObjectRef<PopplerDocument> document(poppler_document_new_from_fd(own, nullptr, &failure));
    if (!document)
    {
        // `failure` may be null. A password-locked document gets its own message; any other
        // failure passes on poppler's words.
        const bool locked = failure && failure->domain == POPPLER_ERROR && failure->code == POPPLER_ERROR_ENCRYPTED;
        const std::string words = failure ? Printable(failure->message) : "no reason given";
        g_clear_error(&failure);
        if (locked)
            return Fail("the PDF document is protected by a password; only documents that open without one are "
                        "printed");
        return Fail("the PDF document cannot be read: " + words);
    }

    const int count = poppler_document_get_n_pages(document.get());
    if (count <= 0)
        return Fail("the PDF document has no pages to print");
    // `count` is positive here, so the cast to uint64_t keeps its value.
    if (static_cast<uint64_t>(count) > m_Limits.m_MaxPages)
        return Fail("the PDF document has " + std::to_string(count) + " pages; documents of up to " +
                    std::to_string(m_Limits.m_MaxPages) + " pages are printed");
    tell.PagesToDraw(static_cast<size_t>(count));

    CPostScriptDocument postScript(output);
    std::string error;
    for (int p = 0; p < count; ++p)
    {
        const std::string which = "page " + std::to_string(p + 1);
        if (!running.load())
            return Fail("the job was stopped");
        CGObjectRef<PopplerPage> page(poppler_document_get_page(document.get(), p));
        if (!page)
            return Fail(which + " cannot be read");
        double width = 0;
        double height = 0;
        poppler_page_get_size(page.get(), &width, &height);
        // The negated form also refuses a NaN side, which fails every comparison.
        if (!(width > 0 && height > 0))
            return Fail(which + " has no size");
        if (!(width <= m_Limits.m_MaxPageSide && height <= m_Limits.m_MaxPageSide))
            return Fail(which + " is " + Millimetres(width) + " x " + Millimetres(height) + "; pages up to " +
                        Millimetres(m_Limits.m_MaxPageSide) + " a side are printed");

        const size_t number = static_cast<size_t>(p) + 1;
        tell.PageStarts(number);
        cairo_t* context = postScript.StartPage(width, height);
        if (m_Placer)
        {
            if (const std::optional<CPagePlacement> place = m_Placer(width, height))
            {
                // The offset is applied before the scale, so offsets are in page points and the
                // clip is in content units. For example, with scale 0.5 and offset 10, content x
                // 100 lands at page x 60.
                cairo_translate(context, place->m_OffsetX, place->m_OffsetY);
                cairo_scale(context, place->m_Scale, place->m_Scale);
                cairo_rectangle(context, place->m_ClipLeft, place->m_ClipTop, place->m_ClipRight - place->m_ClipLeft,
                                place->m_ClipBottom - place->m_ClipTop);
                cairo_clip(context);
            }
            else
                tell.Note(which + " is drawn as it is: the margins leave no room for its content");
        }
        // Draws inside the save that StartPage made. EndPage restores it, so this page's transform
        // and clip do not carry over to the next page.
        poppler_page_render_for_printing(page.get(), context);
        if (!postScript.EndPage(error))
            return Fail(which + " cannot be drawn: " + error);
        if (const std::string shortfall = tell.PageShortfall(number); !shortfall.empty())
            return Fail(which + " could not be drawn whole: " + shortfall);
        // Counts only pages that passed every check, so after a failure Pages() gives how many
        // were drawn whole.
        ++m_Pages;
        tell.PageDrawn(number);
    }
    // Nothing has reached `output` before this call.
    if (!postScript.Finish(error))
        return Fail(error);
    return true;
}
