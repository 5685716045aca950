#pragma once

#include "model/product.h"

#include <QImage>
#include <QWidget>

class QPainter;

// A product's picture in a circle with a thin pale border.
class ProductImageCircularWidget : public QWidget {
    Q_OBJECT
public:
    ProductImageCircularWidget(const Product &product, int size = 100, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {100, 100}; }
    // Draws an image covering the circle inscribed in the rectangle.
    static void paintCircle(QPainter &painter, const QRectF &rect, const QImage &image);
    // The product's picture decoded for a 100 by 100 circle at the given pixel density.
    static QImage imageOf(const Product &product, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _image;
};
