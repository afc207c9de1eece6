// Where the content of a page is placed on it: a transform (the scale on both axes, then the
// offsets) and a clip rectangle inside the transform, in the page's points from its top left
// corner. A renderer asks for the placement of each page by the page's size.
#pragma once

#include <functional>
#include <optional>

struct CPagePlacement
{
    double m_Scale = 1;
    double m_OffsetX = 0;
    double m_OffsetY = 0;
    double m_ClipLeft = 0;
    double m_ClipTop = 0;
    double m_ClipRight = 0;
    double m_ClipBottom = 0;
};

// The placement for a page of that width and height in points; nullopt when none fits it (the
// page is then drawn as it is, and the renderer says so).
using CPagePlacer = std::function<std::optional<CPagePlacement>(double width, double height)>;
