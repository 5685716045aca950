#pragma once

// Usage:
//   auto *video = new VideoPlayerWidget(step.videoUrl, this);   // loads at once
//   layout->addWidget(video);
// Shows one video from a network address: a spinner while it loads (at most the
// initialisation time-out, 10 s), then the video playing at once in an endless loop,
// from one download kept in a temporary file for the view's life (a web address is
// fetched once, however often the video loops),
// as wide as the space and as high as its aspect ratio asks, with its own controls
// (play/pause, position, speeds 0.25 to 2) that hide after 3 s without use. An address
// that is empty or unparsable, a network or decoding failure, or the time-out leave the
// notice "Video not available" for good (no retry), as does a missing media module.
// Closing the view while it loads releases the player; nothing happens on screen afterwards.

#include <QImage>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>

class QComboBox;
class QLabel;
class QNetworkReply;
class QPushButton;
class QSlider;
class QStackedLayout;

namespace qorb::media {
class VideoSource;
}

class VideoPlayerWidget : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, ready, failed };

    static constexpr std::chrono::milliseconds kInitTimeout{10'000};
    static constexpr std::chrono::milliseconds kControlsHideDelay{3'000};
    // A larger download is refused.
    static constexpr qint64 kMaxDownloadBytes = 256 * 1024 * 1024;
    static const QList<double> &speeds();

    explicit VideoPlayerWidget(const QString &url, QWidget *parent = nullptr,
                               std::chrono::milliseconds initTimeout = kInitTimeout);
    ~VideoPlayerWidget() override;

    State state() const { return _state; }
    QString url() const { return _url; }
    // The player once it exists (tests follow its position).
    qorb::media::VideoSource *player() const { return _player; }
    // Width / height of the video; 16:9 until the first frame tells.
    double aspectRatio() const { return _aspect; }
    bool controlsVisible() const;
    void setControlsHideDelay(std::chrono::milliseconds delay);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged(VideoPlayerWidget::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _initialize(std::chrono::milliseconds timeout);
    void _download(const QUrl &address, std::chrono::milliseconds timeout);
    void _downloadRead();
    void _downloadFinished();
    void _stopDownload();
    void _becomeReady();
    void _fail(const QString &error);
    void _setState(State state);
    void _frame(const QImage &frame);
    void _buildControls();
    void _showControls();
    void _togglePlay();
    void _placeControls();

    QString _url;
    State _state = State::loading;
    double _aspect = 16.0 / 9.0;
    bool _pausedByUser = false;
    QImage _currentFrame;

    qorb::media::VideoSource *_player = nullptr;
    // The download of a web address, then the file the player reads and loops from.
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<QTemporaryFile> _file;
    QUrl _source;
    QTimer _initTimer;
    QTimer _hideTimer;

    QWidget *_spinner = nullptr;
    QWidget *_notice = nullptr;
    QWidget *_controls = nullptr;
    QPushButton *_playButton = nullptr;
    QSlider *_position = nullptr;
    QComboBox *_speed = nullptr;
};
