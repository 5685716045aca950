/*
 * Renders an SVG resource into a pixmap and paints that pixmap at the current opacity. With a set
 * width the widget has a fixed size derived from the picture's aspect ratio; in fit mode the
 * layout sizes it and the picture is centred inside. Whichever of the two setters ran last
 * decides.
 */
#include "ui/widgets/svg_picture.h"

#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSvgPicture, "qorb.ui.picture")

SvgPicture::SvgPicture(const QString &resource, int width, QWidget *parent)
    : QWidget(parent), _renderer(resource), _width(width)
{
    if (!_renderer.isValid())
        qCWarning(lcSvgPicture) << "Picture not found:" << resource;
    setPictureWidth(width);
}

void SvgPicture::setFitMode(bool fit)
{
    _fit = fit;
    if (fit) {
        // Lifts the fixed size left by setPictureWidth(), which the constructor calls too; with it
        // in place the layout could not resize the widget.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    update();
}

void SvgPicture::setPictureWidth(int width)
{
    _width = width;
    _fit = false;
    // sizeHint() reads _width, so the new width must be stored before this.
    setFixedSize(sizeHint());
    update();
}

void SvgPicture::setOpacity(qreal opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == _opacity)
        return;
    _opacity = opacity;
    update();
}

QSize SvgPicture::sizeHint() const
{
    const QSizeF size = _renderer.isValid() ? _renderer.defaultSize() : QSizeF(1, 1);
    if (size.width() <= 0)
        return QSize(_width, _width);
    // A 200 x 100 picture at width 50 gives 50 x 25. An invalid one counts as 1 x 1 and takes a
    // square.
    return QSize(_width, int(_width * size.height() / size.width()));
}

void SvgPicture::paintEvent(QPaintEvent *)
{
    if (!_renderer.isValid() || _opacity <= 0)
        return;
    QRectF target = rect();
    if (_fit) {
        QSizeF s = _renderer.defaultSize();
        s.scale(size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    }
    // Drawn once per size: a fading or moving picture is repainted on every frame.
    const qreal ratio = devicePixelRatioF();
    // In device pixels: a 50 x 25 target at ratio 2 needs 100 x 50. The ratio set on the pixmap
    // keeps the drawing below in logical units.
    const QSize pixels = (target.size() * ratio).toSize();
    if (pixels.isEmpty())
        return;
    if (_drawn.size() != pixels || _drawn.devicePixelRatio() != ratio) {
        _drawn = QPixmap(pixels);
        _drawn.setDevicePixelRatio(ratio);
        _drawn.fill(Qt::transparent);
        QPainter c(&_drawn);
        c.setRenderHint(QPainter::Antialiasing);
        _renderer.render(&c, QRectF(QPointF(0, 0), target.size()));
    }
    QPainter p(this);
    p.setOpacity(_opacity);
    p.drawPixmap(target.topLeft(), _drawn);
}
