// How large the window's own sizes are drawn: the layout is laid out for a 12-pixel font (9 points), and a
// desktop that reads in a larger or smaller font gets every font, panel and gap in the same proportion.
#pragma once

#include <QRect>

class UiScale {
public:
    UiScale() = default;
    // From the desktop's font as the platform reports it: a size in points (at the screen's logical dots per
    // inch) or, when it has none, in pixels. Kept within a half and three times the layout's own size.
    static UiScale fromDesktopFont(double pointSize, int pixelSize, double logicalDpi);

    double factor() const { return m_factor; }
    int px(int pixels) const;
    QRect px(int x, int y, int width, int height) const;

private:
    explicit UiScale(double factor) : m_factor(factor) {}
    double m_factor = 1.0;
};
