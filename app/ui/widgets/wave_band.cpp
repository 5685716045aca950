/*
 * Draws three translucent sine waves over one another along the bottom of the widget and keeps
 * them moving. A timer tick advances one shared phase and asks for a repaint, and painting works
 * out each layer afresh from that phase and the current size. The timer runs only between a show
 * and a hide event, and the phase outlives a hide, so the waves resume where they stopped.
 */
#include "ui/widgets/wave_band.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

WaveBand::WaveBand(const QColor &color, int waveHeight, QWidget *parent)
    : QWidget(parent), _color(color), _waveHeight(waveHeight)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer.setInterval(33);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _phase += 0.03;
        update();
    });
}

void WaveBand::setBackground(const QColor &background)
{
    _background = background;
    update();
}

void WaveBand::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_background.alpha() > 0)
        p.fillRect(rect(), _background);
    const double w = width();
    const double base = height() - _waveHeight;
    // Three layers with their own speed, length and amplitude.
    const struct { double speed, length, amplitude, offset, alpha; } layers[] = {
        {1.0, 1.0, 0.22, 0.10, 0.45},
        {-0.7, 0.7, 0.18, 0.30, 0.65},
        {0.5, 1.4, 0.14, 0.50, 1.0},
    };
    for (const auto &l : layers) {
        QPainterPath path;
        const double top = base + _waveHeight * l.offset;
        path.moveTo(0, height());
        for (int x = 0; x <= int(w); x += 4) {
            // A positive speed moves the crests left, a negative one right. At speed 1.0 a
            // wavelength passes in about 33 ticks, or 1.1 seconds.
            const double y = top + std::sin(x / (w * l.length) * 2 * M_PI + _phase * l.speed * 2 * M_PI)
                                       * _waveHeight * l.amplitude;
            path.lineTo(x, y);
        }
        path.lineTo(w, height());
        path.closeSubpath();
        QColor c = _color;
        c.setAlphaF(c.alphaF() * l.alpha);
        p.fillPath(path, c);
    }
}

void WaveBand::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer.start();
}

void WaveBand::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}
