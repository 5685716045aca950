#pragma once

// Usage:
//   auto *video = new VideoPlayerWidget(step.videoUrl, this);   // loads at once
//   layout->addWidget(video);
// Shows one video from a network address: a spinner while it loads, then the video playing
// in an endless loop as soon as the player can play it. A web address is fetched once into a
// file of the program's video cache (VideoDownload), played while it arrives and looped from
// that file once complete; the file goes with the view. Nothing is decoded before the frame
// size is read from the container's header (VideoHeader); frames past kMaxFrameSide or
// kMaxFramePixels, or a header that tells none, are refused. The initialisation time-out
// (10 s) counts time without progress, so a slow but steady download is waited for; once
// playing, a download without a byte for the stall limit (20 s) ends the video, and so does a
// video that waits for data without moving for that long, whatever trickles in; while it
// waits, a mark over its frame says so. A stream handed to the player stays its source until
// it ends (or fails): the complete file takes over only for the next loop; a loop that ends
// before half the video's length, and not within a frame of its end, counts as standing
// still. Every decoded frame past kMaxFrameSide or kMaxFramePixels ends the video before it
// is converted; the others reach the view already brought to its size in device pixels
// (again when that size changes, also while paused). The video is
// as wide as the space and as high as its aspect ratio asks, with its own controls
// (play/pause, position, speeds 0.25 to 2) that hide after 3 s without use. An address
// that is empty or unparsable, a network or decoding failure, a refused size, or either limit
// leave the notice "Video not available" for good (no retry), as does a missing media module.
// Closing the view, in any state of its download, stops the download, ends the player's
// stream, releases the player and removes the file at once; nothing happens on screen
// afterwards.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>

class QComboBox;
class QLabel;
class QIODevice;
class QFile;
class VideoDownload;
class VideoFrames;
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
    static constexpr std::chrono::milliseconds kStallTimeout{20'000};
    static constexpr std::chrono::milliseconds kControlsHideDelay{3'000};
    // A playing video that has not moved for this long while its download still arrives
    // pauses with the waiting mark, so that its clock waits with it, until about a second
    // more of it has arrived (or all of it).
    static constexpr std::chrono::milliseconds kStarvedAfter{300};
    // Past what a guide needs (4K): refused before a frame is decoded.
    static constexpr int kMaxFrameSide = 4096;
    static constexpr qint64 kMaxFramePixels = 4096LL * 2304;
    // A larger download is refused (a declared length at once, else when it passes).
    static constexpr qint64 kMaxDownloadBytes = 256 * 1024 * 1024;
    static const QList<double> &speeds();

    explicit VideoPlayerWidget(const QString &url, QWidget *parent = nullptr,
                               std::chrono::milliseconds initTimeout = kInitTimeout,
                               std::chrono::milliseconds stallTimeout = kStallTimeout);
    ~VideoPlayerWidget() override;

    State state() const { return _state; }
    QString url() const { return _url; }
    // The player once it exists (tests follow its position).
    qorb::media::VideoSource *player() const { return _player; }
    // The download of a web address, null for a local file (tests follow it).
    const VideoDownload *download() const { return _download.get(); }
    // The newest frame as the view holds it, in device pixels; empty before the first.
    QSize shownFrameSize() const { return _currentFrame.size(); }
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
    void _initialize(std::chrono::milliseconds timeout, std::chrono::milliseconds stallTimeout);
    void _startDownload(const QUrl &address, std::chrono::milliseconds stallTimeout);
    bool _frameSizeFits(const QString &file, qint64 available, bool complete);
    // How much of the file (so far) holds only frames within the bound.
    qint64 _framesPass(const QString &file, qint64 available, bool complete, QString &error);
    void _startStream();
    void _playerFailed(const QString &error);
    void _playWholeFile();
    void _becomeReady();
    void _fail(const QString &error);
    void _setState(State state);
    void _frameTooLarge(QSize size);
    void _fitFramesToView();
    void _frame(const QImage &frame, QSize source);
    void _watchPosition();
    void _lapEnded();
    bool _failIfStill();
    void _buildControls();
    void _showControls();
    void _togglePlay();
    void _placeControls();

    QString _url;
    State _state = State::loading;
    double _aspect = 16.0 / 9.0;
    bool _pausedByUser = false;
    // The newest frame, already at the size the view shows it.
    QImage _currentFrame;
    QSize _frameBound;

    qorb::media::VideoSource *_player = nullptr;
    // The download of a web address, the player's stream of it while it arrives, then the
    // complete file the player loops from.
    std::unique_ptr<VideoDownload> _download;
    // A stream of the download was handed to the player (which owns its reader).
    bool _streaming = false;
    std::unique_ptr<VideoFrames> _frames;
    std::unique_ptr<QFile> _framesFile;
    bool _streamFailed = false;
    bool _frameSizeKnown = false;
    // What had arrived when the header was last read while it still needed more.
    qint64 _headerReadAt = 0;
    QUrl _source;
    QTimer _initTimer;
    QTimer _hideTimer;
    // While ready: how long the position has stood still, against the stall limit.
    QTimer _watchTimer;
    std::chrono::milliseconds _stallTimeout;
    qint64 _watchedPosition = -1;
    qint64 _stillFor = 0;
    // The loop played now: since it began, how far it got, and the still time before it.
    QElapsedTimer _lapClock;
    qint64 _lapFurthest = 0;
    qint64 _stillAtLapStart = 0;
    // The furthest any ended loop got.
    qint64 _loopsFurthest = 0;
    // Loops ended early since the position was last looked at, and whether one played through.
    int _lapsSinceLook = 0;
    bool _lappedSinceLook = false;
    // How far from its end a loop may stop and still have played through: its last frame
    // starts there, at 10 frames a second or more.
    static constexpr qint64 kLastFrameMs = 100;
    // Paused to wait for data: what the player could read then, and what it must have more.
    bool _buffering = false;
    qint64 _bufferedFrom = 0;
    qint64 _bufferNeeds = 0;

    QWidget *_spinner = nullptr;
    QWidget *_waiting = nullptr;
    QWidget *_notice = nullptr;
    QWidget *_controls = nullptr;
    QPushButton *_playButton = nullptr;
    QSlider *_position = nullptr;
    QComboBox *_speed = nullptr;
};
