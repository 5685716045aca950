#include "ui/widgets/lottie_view.h"

#include <rlottie.h>

#include <QFile>
#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcLottie, "qorb.ui.lottie")

LottieView::LottieView(const QString &path, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcLottie) << "Animation not found:" << path;
    } else {
        // No resource folder: our animations carry no external images.
        _animation = rlottie::Animation::loadFromData(file.readAll().toStdString(), path.toStdString(), "", false);
        if (!_animation)
            qCWarning(lcLottie) << "Animation could not be read:" << path;
    }
    connect(&_timer, &QTimer::timeout, this, &LottieView::_advance);
}

LottieView::~LottieView() = default;

int LottieView::frameCount() const
{
    return _animation ? int(_animation->totalFrame()) : 0;
}

double LottieView::frameRate() const
{
    return _animation ? _animation->frameRate() : 0;
}

void LottieView::play()
{
    if (!_animation || frameCount() == 0)
        return;
    if (_frame >= frameCount() - 1)
        _frame = 0;
    _timer.start(std::max(1, int(1000.0 / std::max(1.0, frameRate()))));
    update();
}

void LottieView::stop()
{
    _timer.stop();
}

void LottieView::showFrame(int frame)
{
    _frame = std::clamp(frame, 0, std::max(0, frameCount() - 1));
    update();
}

void LottieView::_advance()
{
    if (_frame + 1 < frameCount()) {
        ++_frame;
    } else if (_repeat) {
        _frame = 0;
    } else {
        _timer.stop();
        emit finished();
    }
    update();
}

QImage LottieView::renderFrame(int frame, QSize size) const
{
    if (!_animation || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(size.width()), size_t(size.height()),
                             size_t(image.bytesPerLine()));
    _animation->renderSync(size_t(std::clamp(frame, 0, std::max(0, frameCount() - 1))), surface);
    return image;
}

QSize LottieView::sizeHint() const
{
    if (!_animation)
        return {100, 100};
    size_t w = 0;
    size_t h = 0;
    _animation->size(w, h);
    return {int(w), int(h)};
}

void LottieView::paintEvent(QPaintEvent *)
{
    const QImage frame = renderFrame(_frame, size() * devicePixelRatioF());
    if (frame.isNull())
        return;
    QImage scaled = frame;
    scaled.setDevicePixelRatio(devicePixelRatioF());
    QPainter(this).drawImage(QPoint(0, 0), scaled);
}
