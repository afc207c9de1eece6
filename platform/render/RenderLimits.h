// Limits of what the render stage draws, which no real job reaches, so that a hostile document
// cannot make drawing take all memory or run for ever: the number and size of pages, and for an
// XPS package the size of its parts, how deeply its markup nests and the pixel size each image
// states in its header.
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
    // The unpacked bytes of any part of a package, which the renderer reads whole, and of a font.
    uint64_t m_MaxPartBytes = uint64_t{1} << 30;
    uint64_t m_MaxFontBytes = uint64_t{128} << 20;
    // How many times its packed size a part may unpack to: deflate gives no more than about
    // 1030 times; a part that claims more is not what its entry says.
    uint64_t m_MaxInflation = 1100;
};
