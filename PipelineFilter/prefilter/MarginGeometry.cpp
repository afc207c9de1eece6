/*
 * Works out how the shrink and clip margin methods change a page image, in page units.
 * ActsOnPageImage decides whether either method applies. MarginGeometry gives a scale and offset
 * for shrinking, or a clip rectangle for clipping. AsWritten rounds each value to the text
 * precision it is written with: 3 decimals for scale and offsets, 2 for the clip.
 */
#include "prefilter/MarginGeometry.h"

#include "settings/PrintTicket.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr int32_t kShrinkImage = 1;
constexpr int32_t kClipImage = 2;

// Margins are in micrometres; page units are 1/96 inch.
double PageUnits(int32_t micrometres)
{
    // For example, 25400 µm (one inch) gives 96 units, and 5000 µm gives about 18.9.
    return micrometres * 96.0 / 25400.0;
}

// The value as it reads back from its fixed-point text with that many decimals.
double Rounded(double value, int decimals)
{
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc())
        return value;
    double back = value;
    // If the text does not read back, `back` keeps the unrounded value.
    std::from_chars(text, written.ptr, back);
    return back;
}

} // namespace

CMarginGeometry CMarginGeometry::AsWritten() const
{
    return {Rounded(m_Scale, 3),    Rounded(m_OffsetX, 3),   Rounded(m_OffsetY, 3),   Rounded(m_ClipLeft, 2),
            Rounded(m_ClipTop, 2), Rounded(m_ClipRight, 2), Rounded(m_ClipBottom, 2)};
}

bool ActsOnPageImage(const MarginData& margins)
{
    const bool shrinkOrClip = margins.m_MarginMethod == kShrinkImage || margins.m_MarginMethod == kClipImage;
    // Margins of zero on both axes leave the image as it is.
    return margins.m_IsValid && shrinkOrClip && (margins.m_MarginSize[0] > 0 || margins.m_MarginSize[1] > 0);
}

std::optional<CMarginGeometry> MarginGeometry(double width, double height, const MarginData& margins)
{
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return std::nullopt;
    const double m1 = PageUnits(margins.m_MarginSize[1]);
    const double m0 = PageUnits(margins.m_MarginSize[0]);
    CMarginGeometry geometry;
    if (margins.m_MarginMethod == kShrinkImage)
    {
        // The smaller ratio keeps at least the requested margin on both axes. For example, a 816
        // by 1056 page with 18.9 on each side gives min(778.2/816, 1018.2/1056) ≈ 0.9537. The
        // offsets then centre the image: about 18.9 across and 24.5 down.
        geometry.m_Scale = std::min((width - 2 * m1) / width, (height - 2 * m0) / height);
        // A scale of zero or less means the margins take up the whole page.
        if (!(geometry.m_Scale > 0))
            return std::nullopt;
        geometry.m_OffsetX = (1 - geometry.m_Scale) * width * 0.5;
        geometry.m_OffsetY = (1 - geometry.m_Scale) * height * 0.5;
        // The clip lies one unit outside the page on every side, so the shrunk image is not cut.
        geometry.m_ClipLeft = -1;
        geometry.m_ClipTop = -1;
        geometry.m_ClipRight = width + 1;
        geometry.m_ClipBottom = height + 1;
        return geometry;
    }
    // Every method other than shrink reaches this point and gets a clip inset by the margins.
    geometry.m_ClipLeft = m1;
    geometry.m_ClipTop = m0;
    geometry.m_ClipRight = width - m1;
    geometry.m_ClipBottom = height - m0;
    // Margins that meet or cross leave no area to draw in.
    if (!(geometry.m_ClipRight > geometry.m_ClipLeft) || !(geometry.m_ClipBottom > geometry.m_ClipTop))
        return std::nullopt;
    return geometry;
}
