/*
 * Draws every icon from lines and curves on a 24x24 grid that the painter's transform maps to the
 * wanted rectangle. An icon starts with a round-capped outline pen and no brush; the ones with
 * solid parts switch to a brush without a pen, and the final restore undoes this for the caller.
 * The pixmap function runs the same drawing on a transparent pixmap, and the icon function wraps
 * that pixmap.
 */
#include "ui/widgets/home/home_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Joins the points in order and leaves the path open unless the first point is repeated at the
// end. An empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

// The tip is the middle point, so both barbs meet in one rounded join.
void drawArrowHead(QPainter &p, QPointF tip, QPointF a, QPointF b)
{
    p.drawPath(polyline({a, tip, b}));
}

} // namespace

void HomeIcons::paint(QPainter &p, const QRectF &rect, HomeIcon icon, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    // The axes scale separately, so a rectangle that is not square stretches the icon. The pen
    // scales as well: in a 48x48 rectangle its 2 units become 4.
    p.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (icon) {
    case HomeIcon::menu:
        for (double y : {6.0, 12.0, 18.0})
            p.drawLine(QPointF(3.5, y), QPointF(20.5, y));
        break;
    case HomeIcon::home:
        p.drawPath(polyline({{3, 11.5}, {12, 3.5}, {21, 11.5}}));
        p.drawPath(polyline({{5.5, 9.5}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 9.5}}));
        p.drawPath(polyline({{10, 20.5}, {10, 14.5}, {14, 14.5}, {14, 20.5}}));
        break;
    case HomeIcon::cart:
        // One stroke runs from the handle down the back, along the bottom, up the front and back
        // along the rim; the wheels are separate circles.
        p.drawPath(polyline({{2, 3.5}, {5, 3.5}, {7.5, 15}, {18.5, 15}, {21, 7}, {6, 7}}));
        p.drawEllipse(QPointF(9, 19.5), 1.5, 1.5);
        p.drawEllipse(QPointF(17, 19.5), 1.5, 1.5);
        break;
    case HomeIcon::keyboardReturn:
        p.drawPath(polyline({{19.5, 5}, {19.5, 13}, {5, 13}}));
        drawArrowHead(p, {5, 13}, {9, 9}, {9, 17});
        break;
    case HomeIcon::apps:
        // Solid squares need the pen off, or its stroke would widen each by one unit on every
        // side.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Steps of 6.5 with squares of 4 leave gaps of 2.5 and equal margins of 3.5, as the last
        // square ends at 20.5.
        for (double y : {3.5, 10.0, 16.5})
            for (double x : {3.5, 10.0, 16.5})
                p.drawRoundedRect(QRectF(x, y, 4, 4), 0.8, 0.8);
        break;
    case HomeIcon::contactPhone:
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2, 2);
        p.drawEllipse(QPointF(8, 10.5), 2, 2);
        p.drawPath(polyline({{4.5, 16.5}, {5.5, 15}, {10.5, 15}, {11.5, 16.5}}));
        p.drawLine(QPointF(14.5, 10), QPointF(19, 10));
        p.drawLine(QPointF(14.5, 14), QPointF(19, 14));
        break;
    case HomeIcon::help: {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath q;
        q.moveTo(9.2, 9.5);
        q.cubicTo(9.2, 6.2, 14.8, 6.2, 14.8, 9.5);
        q.cubicTo(14.8, 11.5, 12, 11.5, 12, 14);
        p.drawPath(q);
        // Without the pen the dot keeps its radius of 1.2; the outline would bring it to 2.2.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17.3), 1.2, 1.2);
        break;
    }
    case HomeIcon::personRemove: {
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        QPainterPath s;
        s.moveTo(2.5, 20);
        s.cubicTo(2.5, 13.5, 15.5, 13.5, 15.5, 20);
        // Closing the path draws the straight base under the shoulders.
        s.closeSubpath();
        p.drawPath(s);
        p.drawLine(QPointF(17, 11), QPointF(22, 11));
        break;
    }
    case HomeIcon::logout:
        p.drawPath(polyline({{10, 3.5}, {4, 3.5}, {4, 20.5}, {10, 20.5}}));
        p.drawLine(QPointF(9, 12), QPointF(20.5, 12));
        drawArrowHead(p, {20.5, 12}, {16.5, 8}, {16.5, 16});
        break;
    case HomeIcon::flipCamera: {
        // The first point comes again at the end to close the camera's outline.
        p.drawPath(polyline({{2.5, 8}, {7, 8}, {9, 5}, {15, 5}, {17, 8}, {21.5, 8}, {21.5, 19.5}, {2.5, 19.5}, {2.5, 8}}));
        QPainterPath arc;
        // Angles run counterclockwise from three o'clock. This arc goes from 30 to 180 degrees and
        // the second from 210 to 360, leaving two gaps of 30. Without arcMoveTo, arcTo would first
        // draw a line from the path's origin.
        arc.arcMoveTo(QRectF(7.5, 9, 9, 9), 30);
        arc.arcTo(QRectF(7.5, 9, 9, 9), 30, 150);
        p.drawPath(arc);
        QPainterPath arc2;
        arc2.arcMoveTo(QRectF(7.5, 9, 9, 9), 210);
        arc2.arcTo(QRectF(7.5, 9, 9, 9), 210, 150);
        p.drawPath(arc2);
        // The tips sit where the arcs end, at about x = 7.5 and x = 16.5 on the circle's middle
        // line y = 13.5.
        drawArrowHead(p, {7.6, 13.5}, {6, 11.5}, {9.2, 11.7});
        drawArrowHead(p, {16.4, 13.5}, {18, 15.5}, {14.8, 15.3});
        break;
    }
    case HomeIcon::preview: {
        p.drawRoundedRect(QRectF(3, 3.5, 18, 17), 2, 2);
        p.drawLine(QPointF(3, 7.5), QPointF(21, 7.5));
        QPainterPath eye;
        eye.moveTo(6, 14);
        // The control points lie 5.5 above and below y = 14, which makes the lids mirror images. A
        // quadratic curve reaches half that distance, so the eye opens 2.75 each way.
        eye.quadTo(12, 8.5, 18, 14);
        eye.quadTo(12, 19.5, 6, 14);
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 14), 1.6, 1.6);
        break;
    }
    case HomeIcon::factCheck:
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.drawLine(QPointF(5.5, 9), QPointF(10.5, 9));
        p.drawLine(QPointF(5.5, 12.5), QPointF(10.5, 12.5));
        p.drawLine(QPointF(5.5, 16), QPointF(10.5, 16));
        p.drawPath(polyline({{13, 12.5}, {15, 14.5}, {19, 10}}));
        break;
    case HomeIcon::refresh: {
        QPainterPath arc;
        const QRectF r(4.5, 4.5, 15, 15);
        arc.arcMoveTo(r, 45);
        // Sweeping 290 degrees from 45 leaves a gap of 70. The arrow head sits at the start of the
        // arc, near (17.3, 6.7), so moving the start angle means moving the head.
        arc.arcTo(r, 45, 290);
        p.drawPath(arc);
        drawArrowHead(p, {17.8, 6.7}, {17.8, 2.7}, {13.6, 6.7});
        break;
    }
    case HomeIcon::chevronLeft: p.drawPath(polyline({{15, 5}, {8, 12}, {15, 19}})); break;
    case HomeIcon::chevronRight: p.drawPath(polyline({{9, 5}, {16, 12}, {9, 19}})); break;
    case HomeIcon::arrowForward:
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        drawArrowHead(p, {20, 12}, {14, 6}, {14, 18});
        break;
    case HomeIcon::info:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.5), 1.2, 1.2);
        break;
    case HomeIcon::mapPin: {
        QPainterPath pin;
        // The outline starts and ends at the point of the pin, so the fill needs no explicit
        // closing.
        pin.moveTo(12, 22);
        pin.cubicTo(6, 15, 4.5, 12, 4.5, 9.5);
        pin.cubicTo(4.5, 5.3, 7.9, 2, 12, 2);
        pin.cubicTo(16.1, 2, 19.5, 5.3, 19.5, 9.5);
        pin.cubicTo(19.5, 12, 18, 15, 12, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(pin);
        // The hole is painted white and not cut out, so it stays white on any background.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 9.5), 3, 3);
        break;
    }
    case HomeIcon::search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
        break;
    case HomeIcon::nearby:
        p.drawEllipse(QPointF(12, 12), 7, 7);
        // The four ticks touch the ring from outside: its radius of 7 puts its edges at 5 and 19,
        // where the ticks end or begin.
        for (auto [a, b] : {std::pair<QPointF, QPointF>{{12, 1.5}, {12, 5}}, {{12, 19}, {12, 22.5}},
                            {{1.5, 12}, {5, 12}}, {{19, 12}, {22.5, 12}}})
            p.drawLine(a, b);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    }
    p.restore();
}

QPixmap HomeIcons::pixmap(HomeIcon icon, int size, const QColor &color, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels but drawn on in logical units: size 22 at ratio 2
    // gives 44x44 pixels, still painted as 22x22. The ratio must be set before the painter is
    // opened.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared before the drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, size, size), icon, color);
    return pm;
}

QIcon HomeIcons::icon(HomeIcon icon, int size, const QColor &color)
{
    return QIcon(pixmap(icon, size, color));
}
