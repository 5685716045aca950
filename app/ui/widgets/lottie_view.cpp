/*
 * Plays an animation by stepping a frame index on a timer and painting that one frame. When the
 * constructor cannot load the file, _animation stays null and the methods fall back to zero
 * counts, null images or a fixed size hint. While the timer that play() starts is running, each
 * tick goes through _advance(), whose repaint draws the frame with renderFrame().
 */
#include "ui/widgets/lottie_view.h"

#include "ui/media/media_loader.h"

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
    } else if (const qorb::media::MediaFactory *media = qorb::media::factory()) {
        // No resource folder: our animations carry no external images.
        _animation = media->loadLottie(file.readAll(), path, QString());
        if (!_animation)
            qCWarning(lcLottie) << "Animation could not be read:" << path;
    }
    connect(&_timer, &QTimer::timeout, this, &LottieView::_advance);
}

LottieView::~LottieView() = default;

int LottieView::frameCount() const
{
    return _animation ? _animation->frameCount() : 0;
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
    // Cut to whole milliseconds: 60 frames a second give 16 ms. A rate below 1 counts as 1, which
    // also avoids dividing by zero.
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
    // From frame 0 of 3, two ticks show 1 and 2; without repeat the third emits finished() and the
    // index stays at 2.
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
    _animation->render(std::clamp(frame, 0, std::max(0, frameCount() - 1)), image);
    return image;
}

QSize LottieView::sizeHint() const
{
    if (!_animation)
        return {100, 100};
    return _animation->size();
}

void LottieView::paintEvent(QPaintEvent *)
{
    // Rendered in device pixels: a 100x100 widget at ratio 2 gets a 200x200 image, drawn at
    // 100x100 again.
    const QImage frame = renderFrame(_frame, size() * devicePixelRatioF());
    if (frame.isNull())
        return;
    QImage scaled = frame;
    scaled.setDevicePixelRatio(devicePixelRatioF());
    QPainter(this).drawImage(QPoint(0, 0), scaled);
}
