/*
 * Paints a faint full ring with a brighter arc turning on it, driven by a timer that showEvent
 * starts and hideEvent stops, so a hidden spinner costs no ticks.
 */
#include "ui/widgets/progress_spinner.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QPainter>

#include <algorithm>

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent)
    : QWidget(parent), _diameter(diameter), _lineWidth(std::max(2.0, diameter / 10.0)),
      _color(AppTheme::tokens().brand)
{
    setObjectName(QStringLiteral("progressIndicator"));
    setAccessibleName(qorb::tr(QStringLiteral("Loading")));
    setFixedSize(diameter, diameter);
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms make a full turn in 60 ticks, about 0.96 s.
        _angle = (_angle + 6) % 360;
        update();
    });
}

void ProgressSpinner::setColor(const QColor &color)
{
    _color = color;
    update();
}

void ProgressSpinner::setLineWidth(qreal width)
{
    _lineWidth = width;
    update();
}

void ProgressSpinner::setOpacity(qreal opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == _opacity)
        return;
    _opacity = opacity;
    update();
}

QSize ProgressSpinner::sizeHint() const
{
    return QSize(_diameter, _diameter);
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    if (_opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(_opacity);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width plus one pixel keeps the stroke inside the
    // widget: diameter 40 gives width 4 and inset 3.
    const qreal inset = _lineWidth / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor track = _color;
    track.setAlphaF(0.18);
    p.setPen(QPen(track, _lineWidth));
    p.drawEllipse(r);
    p.setPen(QPen(_color, _lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise; the negated start angle turns the
    // 100 degree arc clockwise.
    p.drawArc(r, -_angle * 16, 100 * 16);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}
