// Limits of what the render stage draws, which no real job reaches, so that a hostile document
// cannot make drawing take all memory or run for ever: the number and size of pages, and for an
// XPS package how deeply its markup nests and the pixel size each image states in its header.
#pragma once

#include <cstdint>

struct CRenderLimits
{
    // Page sides in points (1/72 inch): 100 m.
    double m_MaxPageSide = 100000.0 / 25.4 * 72.0;
    // Elements inside elements, in any markup part of the package.
    uint32_t m_MaxNesting = 256;
    // An image's sides, in pixels (the most cairo draws), and its pixels: 2 GiB when decoded.
    uint64_t m_MaxImageSide = 32767;
    uint64_t m_MaxImagePixels = uint64_t{1} << 29;
    // Pages of a PDF document.
    uint64_t m_MaxPages = 100000;
};
