#pragma once

// Usage:
//   auto *title = new FitLabel(product.name, this);
//   title->setFit(/*maxLines*/ 2, /*minPixelSize*/ 12, /*maxPixelSize*/ 15);
// Text that takes the largest font size between the two bounds at which it fits the
// given number of lines in the current width; when even the smallest size does not fit,
// the last line is cut with an ellipsis. The full text stays the accessible name.

#include <QColor>
#include <QString>
#include <QWidget>

class FitLabel : public QWidget {
    Q_OBJECT
public:
    explicit FitLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }
    void setFit(int maxLines, int minPixelSize, int maxPixelSize);
    void setAlignment(Qt::Alignment alignment);
    void setWeight(QFont::Weight weight);
    // Draws a line of `color` around the glyphs, `width` pixels outside them (0: none).
    void setOutline(const QColor &color, qreal width);
    QColor outlineColor() const { return _outlineColor; }
    qreal outlineWidth() const { return _outlineWidth; }

    // What the last layout chose (tests).
    int fittedPixelSize() const;
    bool isElided() const;
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Fit {
        int pixelSize = 0;
        QStringList lines;
        bool elided = false;
        int lineHeight = 0;
    };
    Fit _fit(int width) const;
    QFont _fontAt(int pixelSize) const;

    QString _text;
    int _maxLines = 1;
    int _minPixelSize = 12;
    int _maxPixelSize = 15;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QFont::Weight _weight = QFont::Normal;
    QColor _outlineColor;
    qreal _outlineWidth = 0;
};
