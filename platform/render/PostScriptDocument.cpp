/*
 * Writes a multi-page PostScript document to a descriptor through cairo's stream surface. The
 * first StartPage creates the surface and context, and later pages only resize it. Each page is
 * wrapped in a save and restore. WriteOut is the only path to the descriptor, and m_Discard shuts
 * it once the document cannot end whole.
 */
#include "PostScriptDocument.h"

#include <cairo-ps.h>

#include <cerrno>
#include <unistd.h>

CPostScriptDocument::CPostScriptDocument(int fd) : m_Fd(fd)
{
}

// With the flag set, WriteOut refuses whatever the surface writes while the context and then the
// surface are destroyed.
CPostScriptDocument::~CPostScriptDocument()
{
    // The surface writes out what it holds as it goes: a document not finished goes nowhere.
    m_Discard = true;
}

cairo_status_t CPostScriptDocument::WriteOut(void* closure, const unsigned char* data, unsigned int length)
{
    auto* document = static_cast<CPostScriptDocument*>(closure);
    // Loops over partial writes and retries on EINTR. A failed or zero-byte write sets m_Discard,
    // so later calls fail at once.
    while (length > 0)
    {
        if (document->m_Discard)
            return CAIRO_STATUS_WRITE_ERROR;
        const ssize_t written = write(document->m_Fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            document->m_Discard = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

cairo_t* CPostScriptDocument::StartPage(double width, double height)
{
    // Later pages only resize the surface, and this must be done before anything is drawn on the
    // page.
    if (!m_Surface)
    {
        // Nothing reaches the output before the document is finished; then it all goes.
        m_Surface.reset(cairo_ps_surface_create_for_stream(WriteOut, this, width, height));
        m_Context.reset(cairo_create(m_Surface.get()));
    }
    else
        cairo_ps_surface_set_size(m_Surface.get(), width, height);
    cairo_save(m_Context.get());
    return m_Context.get();
}

bool CPostScriptDocument::EndPage(std::string& error)
{
    cairo_restore(m_Context.get());
    cairo_show_page(m_Context.get());
    // cairo's error status stays set once it happens, so every later page fails as well.
    if (const cairo_status_t status = cairo_status(m_Context.get()); status != CAIRO_STATUS_SUCCESS)
    {
        error = cairo_status_to_string(status);
        return false;
    }
    ++m_Pages;
    return true;
}

bool CPostScriptDocument::Finish(std::string& error)
{
    if (!m_Surface)
    {
        error = "the document has no pages to print";
        return false;
    }
    // Releases the context before the surface is finished.
    m_Context.reset();
    cairo_surface_finish(m_Surface.get());
    if (const cairo_status_t status = cairo_surface_status(m_Surface.get()); status != CAIRO_STATUS_SUCCESS)
    {
        // Ensures that destroying the surface writes nothing more.
        m_Discard = true;
        error = status == CAIRO_STATUS_WRITE_ERROR
                    ? "the PostScript could not be written"
                    : std::string("the PostScript could not be made: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}
