#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

class QPainter;

// The two pointed joints that join a step's dot to the connector lines on its left and
// right. The area is the dot's square; the tips reach half a dot's width outside it.
class TimelineJointPainter {
public:
    TimelineJointPainter(QColor color, bool drawStart, bool drawEnd)
        : _color(color), _drawStart(drawStart), _drawEnd(drawEnd)
    {
    }

    static QPainterPath startJoint(const QSizeF &size);
    static QPainterPath endJoint(const QSizeF &size);

    // Paints into (0, 0)–(size) of the painter's current coordinates.
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const TimelineJointPainter &old) const;

private:
    QColor _color;
    bool _drawStart;
    bool _drawEnd;
};
