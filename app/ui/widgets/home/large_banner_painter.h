#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QSizeF>
#include <QString>

class QPainter;

// A diagonal ribbon with a label across the top-right corner of its area ("Cancelled").
class LargeBannerPainter {
public:
    LargeBannerPainter(QColor color, QString message, QFont textStyle);

    // Paints into the area (0, 0)–(size) of the painter's current coordinates.
    void paint(QPainter &painter, const QSizeF &size) const;

    // The filled band of an area.
    static QPainterPath ribbonPath(const QSizeF &size);
    // Where the label's centre goes.
    static QPointF labelCentre(const QSizeF &size);

private:
    QColor _color;
    QString _message;
    QFont _textStyle;
};
