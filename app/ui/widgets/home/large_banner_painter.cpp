/*
 * Fills a slanted band across the given area and writes a white label along it, turned by a fixed
 * 45 degrees, which follows the band when the area is square.
 */
#include "ui/widgets/home/large_banner_painter.h"

#include <QFontMetricsF>
#include <QPainter>

LargeBannerPainter::LargeBannerPainter(QColor color, QString message, QFont textStyle)
    : _color(std::move(color)), _message(std::move(message)), _textStyle(std::move(textStyle))
{
}

// For 100x100 the band has the corners (0, 0), (100, 100), (100, 55) and (45, 0). The last stretch
// runs along the top edge and back, which adds no area.
QPainterPath LargeBannerPainter::ribbonPath(const QSizeF &size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, h);
    path.lineTo(w, h - 45);
    path.lineTo(45, 0);
    path.lineTo(w, 0);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPointF LargeBannerPainter::labelCentre(const QSizeF &size)
{
    return {size.width() / 2 + 10, size.height() / 2 - 10};
}

void LargeBannerPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    painter.drawPath(ribbonPath(size));

    painter.setFont(_textStyle);
    const QFontMetricsF metrics(_textStyle);
    const qreal textWidth = metrics.horizontalAdvance(_message);
    const qreal textHeight = metrics.height();
    // The origin moves to the label's centre before turning, so the text rectangle centred on zero
    // rotates about its own middle.
    painter.translate(labelCentre(size));
    painter.rotate(0.7854 * 180.0 / M_PI);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(-textWidth / 2, -textHeight / 2, textWidth, textHeight), Qt::AlignCenter, _message);
    painter.restore();
}
