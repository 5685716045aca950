#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

// Line icons of the home and its drawer, drawn in code so that they never depend on an
// icon font being installed.
enum class HomeIcon {
    menu,
    home,
    cart,
    keyboardReturn,
    apps,
    contactPhone,
    help,
    personRemove,
    logout,
    flipCamera,
    preview,
    factCheck,
    refresh,
    chevronLeft,
    chevronRight,
    arrowForward,
    info,
    mapPin,
    search,
    nearby,
};

namespace HomeIcons {
// Draws the icon into the rectangle (a 24-unit design scaled to fit).
void paint(QPainter &painter, const QRectF &rect, HomeIcon icon, const QColor &color);
QPixmap pixmap(HomeIcon icon, int size, const QColor &color, qreal devicePixelRatio = 2.0);
QIcon icon(HomeIcon icon, int size, const QColor &color);
} // namespace HomeIcons
