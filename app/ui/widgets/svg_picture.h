#pragma once

#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

// A vector picture drawn at a given width, keeping its aspect ratio.
class SvgPicture : public QWidget {
    Q_OBJECT
    // Painted straight at this opacity: cheaper to fade than an opacity effect.
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    SvgPicture(const QString &resource, int width, QWidget *parent = nullptr);
    // Fits the picture inside the widget instead of a fixed width.
    void setFitMode(bool fit);
    void setPictureWidth(int width);
    bool isValid() const { return _renderer.isValid(); }
    QSize sizeHint() const override;
    qreal opacity() const { return _opacity; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer _renderer;
    QPixmap _drawn;
    int _width;
    bool _fit = false;
    qreal _opacity = 1;
};
