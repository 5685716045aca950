#pragma once

// Usage:
//   auto *done = new LottieView(QStringLiteral(":/assets/lottie/order_done.json"), this);
//   done->setFixedSize(160, 160);
//   done->setRepeat(false);   // play once and stay on the last frame
//   done->play();
// A vector animation (Lottie JSON from our own resources) drawn into the widget, scaled
// to its size with the aspect ratio kept. A file that does not load (or a missing media
// module) draws nothing and reports isLoaded() false. Decorative: hidden from the
// accessibility tree.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace qorb::media {
class LottieAnimation;
}

class LottieView : public QWidget {
    Q_OBJECT
public:
    explicit LottieView(const QString &path, QWidget *parent = nullptr);
    ~LottieView() override;

    bool isLoaded() const { return bool(_animation); }
    int frameCount() const;
    double frameRate() const;
    int currentFrame() const { return _frame; }

    void setRepeat(bool repeat) { _repeat = repeat; }
    void play();
    void stop();
    bool isPlaying() const { return _timer.isActive(); }
    void showFrame(int frame);

    // One frame drawn at `size` (transparent where the animation draws nothing).
    QImage renderFrame(int frame, QSize size) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The last frame was reached while not repeating.
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _advance();

    std::unique_ptr<qorb::media::LottieAnimation> _animation;
    QTimer _timer;
    int _frame = 0;
    bool _repeat = true;
};
