// Where a page's content goes under the two margin methods that act on the page's image: with
// "ShrinkImage" it is scaled into the margins and centred, the clip being the whole page with a
// unit to spare; with "ClipImage" it stays in place and is cut at the margins. The pre-filter
// writes this geometry into an XPS page as a canvas; a PDF page is drawn with the same geometry
// as the render stage draws it, so both kinds of document come out alike.
#pragma once

#include <optional>

struct MarginData;

// The canvas that holds the page's content: its render transform (the scale on both axes, then
// the offsets) and its clip rectangle, in page units (1/96 inch). The clip lies in the canvas's
// own coordinates, inside its transform.
struct CMarginGeometry
{
    double m_Scale = 1;
    double m_OffsetX = 0;
    double m_OffsetY = 0;
    double m_ClipLeft = 0;
    double m_ClipTop = 0;
    double m_ClipRight = 0;
    double m_ClipBottom = 0;

    // The same numbers as the canvas writes them: the transform to three decimals, the clip to
    // two.
    CMarginGeometry AsWritten() const;
};

// The margin data asks for the page's image to be shrunk or clipped: valid settings, method
// ShrinkImage or ClipImage, and a margin of more than zero.
bool ActsOnPageImage(const MarginData& margins);

// The geometry for a page of that width and height (page units) under the margin data's method
// (ShrinkImage or ClipImage); nullopt when the size is not positive and finite, or the margins
// leave no positive scale (shrink) or no positive clip area (clip).
std::optional<CMarginGeometry> MarginGeometry(double width, double height, const MarginData& margins);
