/*
 * Draws the curved points that link a dot to its connector lines, as one closed path per side in a
 * square the caller has already positioned.
 */
#include "ui/widgets/timeline/timeline_joint_painter.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

QPointF onCircle(double r, double angle)
{
    return {r + r * std::cos(angle), r + r * std::sin(angle)};
}

// At size 30 the start joint runs from about (4.4, 25.6) on the circle to the tip at (-15, 15) and
// back to (4.4, 4.4). Both curves bend towards the circle's edge at mid height, which makes the
// sides hollow. The radius comes from the width alone, so the size should be square.
QPainterPath joint(const QSizeF &size, bool start)
{
    const double r = size.width() / 2;
    const double pi = std::numbers::pi;
    const QPointF control(start ? 0.0 : size.width(), size.height() / 2);
    const QPointF tip(start ? -r : size.width() + r, r);
    QPainterPath path;
    path.moveTo(onCircle(r, start ? 3 * pi / 4 : -pi / 4));
    path.quadTo(control, tip);
    path.quadTo(control, onCircle(r, start ? -3 * pi / 4 : pi / 4));
    path.closeSubpath();
    return path;
}

} // namespace

QPainterPath TimelineJointPainter::startJoint(const QSizeF &size)
{
    return joint(size, true);
}

QPainterPath TimelineJointPainter::endJoint(const QSizeF &size)
{
    return joint(size, false);
}

void TimelineJointPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    if (_drawStart)
        painter.drawPath(startJoint(size));
    if (_drawEnd)
        painter.drawPath(endJoint(size));
    painter.restore();
}

bool TimelineJointPainter::shouldRepaint(const TimelineJointPainter &old) const
{
    return old._color != _color || old._drawStart != _drawStart || old._drawEnd != _drawEnd;
}
