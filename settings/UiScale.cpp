#include "UiScale.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLayoutFontPixels = 12.0; // 9 points at 96 dots per inch
} // namespace

UiScale UiScale::fromDesktopFont(double pointSize, int pixelSize, double logicalDpi)
{
    double pixels = 0;
    if (pointSize > 0 && logicalDpi > 0)
        pixels = pointSize * logicalDpi / 72.0;
    else if (pixelSize > 0)
        pixels = pixelSize;
    if (!(pixels > 0) || !std::isfinite(pixels))
        return UiScale();
    // Within a pixel of the layout's own size is the layout's own size: sizes rounded by a platform do not
    // make every border move by one.
    if (std::abs(pixels - kLayoutFontPixels) < 1.0)
        return UiScale();
    return UiScale(std::clamp(pixels / kLayoutFontPixels, 0.5, 3.0));
}

int UiScale::px(int pixels) const
{
    return qRound(pixels * m_factor);
}

QRect UiScale::px(int x, int y, int width, int height) const
{
    return QRect(px(x), px(y), px(width), px(height));
}
