/*
 * Draws a product picture cropped to a circle. The image is decoded once, in the constructor, and
 * each paint reuses it. Decoding and drawing are static, so other code can use them without a
 * widget.
 */
#include "ui/widgets/home/product_image_circular_widget.h"

#include "logic/utils/image_utils.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

ProductImageCircularWidget::ProductImageCircularWidget(const Product &product, int, QWidget *parent)
    : QWidget(parent), _image(imageOf(product, devicePixelRatioF()))
{
    // Always drawn 100 by 100, whatever size is asked for.
    setFixedSize(100, 100);
    setObjectName(QStringLiteral("productImageCircular"));
}

// A pixel ratio of 1.5 asks for 150 by 150; a ratio below 1 counts as 1.
QImage ProductImageCircularWidget::imageOf(const Product &product, qreal devicePixelRatio)
{
    // Decoded at the circle's size in device pixels, no larger.
    const int side = qCeil(100 * std::max<qreal>(1, devicePixelRatio));
    return ImageUtils::getImageOrGeneric(product.image256, QSize(side, side));
}

void ProductImageCircularWidget::paintCircle(QPainter &p, const QRectF &rect, const QImage &image)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    p.setClipPath(circle);
    // White lies under the picture, so transparent parts, or a null image, show a white disc.
    p.fillPath(circle, Qt::white);
    if (!image.isNull()) {
        // Scaled to cover: a 200 by 100 image keeps that size in a 100 square, starts at -50, and
        // the clip cuts its sides.
        const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    image);
    }
    p.setClipping(false);
    p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1.5));
    p.setBrush(Qt::NoBrush);
    // Inset by half of the 1.5 pen, so the border stays inside the rectangle.
    p.drawEllipse(rect.adjusted(0.75, 0.75, -0.75, -0.75));
    p.restore();
}

void ProductImageCircularWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCircle(p, QRectF(0, 0, 100, 100), _image);
}
