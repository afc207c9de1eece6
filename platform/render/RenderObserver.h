// What a renderer tells of its work while it draws a document: how many pages there are, each
// page it starts and ends, and pages drawn otherwise than asked. The observer may also know
// that a page was not drawn whole (the renderers carry on past what they cannot draw).
#pragma once

#include <cstddef>
#include <string>

class CRenderObserver
{
public:
    virtual ~CRenderObserver() = default;

    // The pages of the document, once known.
    virtual void PagesToDraw(size_t count) {}
    virtual void PageStarts(size_t number) {}
    // After a page was drawn: empty when it was drawn whole, else why not.
    virtual std::string PageShortfall(size_t number) { return {}; }
    virtual void PageDrawn(size_t number) {}
    // A page drawn otherwise than asked, in words.
    virtual void Note(const std::string& text) {}
};
