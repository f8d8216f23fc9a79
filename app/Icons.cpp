/*
 * Provides the window's small icons and the program icon, most of them painted in code. Each
 * painter callback draws on a 16-unit grid. drawn() renders it at six pixel sizes into one QIcon,
 * so Qt can choose the closest size. makeSmallIcons fills an array by fixed index: painted icons
 * in some slots, the current style's standard icons in others. Unfilled slots hold null icons.
 */
#include "Icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace {

// Plain drawn icons where the style has none fitting: a printer, a globe, a sheet, and the program's own paw.
template <typename Paint> QIcon drawn(Paint paint)
{
    QIcon icon;
    // Rendering each size separately, rather than scaling one pixmap, keeps lines sharp at every
    // size.
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling maps the 16-unit design to the pixmap: at 48 pixels one unit is 3 pixels.
        painter.scale(size / 16.0, size / 16.0);
        paint(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon printerIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(60, 60, 60), 0.8));
        p.setBrush(Qt::white);
        // Coordinates end in .5 so that thin strokes fall on pixel centres at the 16-pixel size
        // instead of blurring across two pixels.
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(120, 130, 140));
        p.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.2, 1.2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        p.setPen(QPen(QColor(60, 60, 60), 0.6));
        p.drawLine(QPointF(6, 11.5), QPointF(10, 11.5));
        p.drawLine(QPointF(6, 13), QPointF(10, 13));
    });
}

QIcon globeIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(11, 85, 99), 1.0));
        p.setBrush(QColor(200, 230, 235));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::NoBrush);
        // The narrower ellipse inside the circle draws the meridian; the two lines draw the
        // equator and the central axis.
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    });
}

QIcon sheetIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(60, 60, 60), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(QColor(30, 110, 60));
        // A coloured band drawn over the top of the sheet stands for the header row; the lines
        // below divide it into cells.
        p.drawRect(QRectF(1.5, 2.5, 13, 3));
        p.setPen(QPen(QColor(120, 120, 120), 0.6));
        for (const double y : {8.5, 11.0})
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
        for (const double x : {6.0, 10.5})
            p.drawLine(QPointF(x, 5.5), QPointF(x, 13.5));
    });
}

QIcon exportIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(70, 70, 70), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 9, 13));
        p.drawLine(QPointF(4.5, 5), QPointF(9.5, 5));
        p.drawLine(QPointF(4.5, 7.5), QPointF(9.5, 7.5));
        p.setPen(QPen(QColor(20, 120, 40), 1.6));
        // A thick arrow pointing right out of the page: a shaft and two short strokes that meet at
        // its tip.
        p.drawLine(QPointF(8, 11), QPointF(14.5, 11));
        p.drawLine(QPointF(12, 8.5), QPointF(14.5, 11));
        p.drawLine(QPointF(12, 13.5), QPointF(14.5, 11));
    });
}

QIcon homeIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(60, 60, 60), 0.8));
        p.setBrush(QColor(190, 60, 50));
        p.drawPolygon(QPolygonF({QPointF(1.5, 8), QPointF(8, 1.5), QPointF(14.5, 8)}));
        p.setBrush(QColor(245, 235, 210));
        p.drawRect(QRectF(3.5, 8, 9, 6.5));
        p.setBrush(QColor(120, 80, 40));
        p.drawRect(QRectF(7, 10.5, 2.5, 4));
    });
}

} // namespace

IconList makeSmallIcons()
{
    QStyle *style = QApplication::style();
    IconList icons;
    // The indices are those the actions and tabs pass in: 1, 2 and 9 for tabs, 5, 10, 11, 12 and
    // 13 for actions. Slots 0, 3, 4, 6, 7 and 8 stay null icons.
    icons[1] = globeIcon();
    icons[2] = sheetIcon();
    icons[5] = homeIcon();
    // These slots take the current style's icons, so they follow the desktop theme.
    icons[9] = style->standardIcon(QStyle::SP_FileDialogDetailedView);
    icons[10] = style->standardIcon(QStyle::SP_DialogSaveButton);
    icons[11] = style->standardIcon(QStyle::SP_DialogOpenButton);
    icons[12] = exportIcon();
    icons[13] = printerIcon();
    return icons;
}

QIcon applicationIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(11, 85, 99));
        p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(4.5, 7.5, 7, 6));
        // Four toe pads set in an arc above the larger pad.
        for (const QPointF &toe : {QPointF(3.2, 5.8), QPointF(6.2, 3.6), QPointF(9.8, 3.6), QPointF(12.8, 5.8)})
            p.drawEllipse(toe, 1.6, 1.9);
    });
}
