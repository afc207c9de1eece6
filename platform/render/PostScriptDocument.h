// A PostScript document drawn page by page on cairo's PostScript surface, each page at its own
// size, written to a file descriptor. cairo keeps the pages drawn in a temporary file of its own
// and writes the document out once it is finished, so that the fonts the pages need stand ahead
// of them. A document that is not finished whole writes nothing more: what the next stage got by
// then is never the end of a document.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>

class CPostScriptDocument
{
public:
    // fd stays the caller's.
    explicit CPostScriptDocument(int fd);
    ~CPostScriptDocument();
    CPostScriptDocument(const CPostScriptDocument&) = delete;
    CPostScriptDocument& operator=(const CPostScriptDocument&) = delete;

    // Starts a page of that size in points; the context to draw it on, in points from the
    // page's top left corner.
    cairo_t* StartPage(double width, double height);
    // Ends the page drawn; false with cairo's words when drawing it failed.
    bool EndPage(std::string& error);
    // Writes the document out; false with the reason when it has no pages or could not be
    // written whole.
    bool Finish(std::string& error);

    size_t Pages() const { return m_Pages; }

private:
    static cairo_status_t WriteOut(void* closure, const unsigned char* data, unsigned int length);

    struct CSurfaceDestroy
    {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    struct CContextDestroy
    {
        void operator()(cairo_t* context) const { cairo_destroy(context); }
    };

    int m_Fd;
    // Set once the document cannot be finished whole: cairo writes out what it has when the
    // surface goes.
    bool m_Discard = false;
    size_t m_Pages = 0;
    std::unique_ptr<cairo_surface_t, CSurfaceDestroy> m_Surface;
    std::unique_ptr<cairo_t, CContextDestroy> m_Context;
};
