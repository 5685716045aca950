#include "ui/widgets/svg_picture.h"

#include <QLoggingCategory>
#include <QPainter>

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
    setFixedSize(sizeHint());
    update();
}

QSize SvgPicture::sizeHint() const
{
    const QSizeF size = _renderer.isValid() ? _renderer.defaultSize() : QSizeF(1, 1);
    if (size.width() <= 0)
        return QSize(_width, _width);
    return QSize(_width, int(_width * size.height() / size.width()));
}

void SvgPicture::paintEvent(QPaintEvent *)
{
    if (!_renderer.isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF target = rect();
    if (_fit) {
        QSizeF s = _renderer.defaultSize();
        s.scale(size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    }
    _renderer.render(&p, target);
}
