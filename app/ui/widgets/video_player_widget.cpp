/*
 * Plays a video in an endless loop, from a local file or while it is still downloading, and shows
 * a notice when it cannot. Data must pass two checks before the player gets it: the frame size
 * told by the header, then the frames themselves. The state goes from loading to ready when the
 * player reports a loaded source, and from either to failed, which is final. Once ready, a timer
 * watches the playback position to notice a stream that has run out of data, and a video that
 * stands still for the stall limit fails.
 */
#include "ui/widgets/video_player_widget.h"
#include "ui/widgets/accessible_combo.h"

#include "logic/utils/app_storage_paths.h"
#include "logic/utils/video_download.h"
#include "logic/utils/video_frames.h"
#include "logic/utils/video_header.h"
#include "platform/translations.h"
#include "ui/media/media_loader.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QtMath>
#include <QSlider>
#include <QVBoxLayout>

#include <utility>

Q_LOGGING_CATEGORY(lcVideoPlayer, "qorb.ui.video_player")

namespace {

const QColor kNoticeGrey(0x9E, 0x9E, 0x9E);

QWidget *buildNotice(QWidget *parent)
{
    auto *notice = new QWidget(parent);
    notice->setObjectName(QStringLiteral("videoNotice"));
    auto *layout = new QVBoxLayout(notice);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto *icon = new QLabel(notice);
    AppTheme::setIcon(icon, Icons::videoSlash, QString(), 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QString());
    icon->setProperty("qorbDecorative", true);
    // Deliberately not translated.
    auto *text = new QLabel(qorb::tr(QStringLiteral("Video not available")), notice);
    text->setObjectName(QStringLiteral("videoNoticeText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(AppTheme::font(13));
    for (QLabel *label : {icon, text}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kNoticeGrey);
        label->setPalette(pal);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return notice;
}

} // namespace

// A combo box index is used directly as an index into this list, so both must keep the same order.
// 1.0 has to stay in it, as the starting entry is looked up by that value.
const QList<double> &VideoPlayerWidget::speeds()
{
    static const QList<double> list{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    return list;
}

VideoPlayerWidget::VideoPlayerWidget(const QString &url, QWidget *parent, std::chrono::milliseconds initTimeout,
                                     std::chrono::milliseconds stallTimeout)
    : QWidget(parent), _url(url), _stallTimeout(stallTimeout)
{
    setObjectName(QStringLiteral("videoPlayer"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *spinner = new ProgressSpinner(40, this);
    spinner->setColor(AppTheme::tokens().brand);
    _spinner = spinner;
    // A white spinner on a dark square, seen over any frame.
    _waiting = new QWidget(this);
    _waiting->setObjectName(QStringLiteral("videoWaiting"));
    _waiting->setAutoFillBackground(true);
    QPalette shade = _waiting->palette();
    shade.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    _waiting->setPalette(shade);
    auto *waitingSpinner = new ProgressSpinner(40, _waiting);
    waitingSpinner->setColor(Qt::white);
    waitingSpinner->setAccessibleName(qorb::tr(QStringLiteral("Loading")));
    auto *waitingLayout = new QVBoxLayout(_waiting);
    waitingLayout->setContentsMargins(12, 12, 12, 12);
    waitingLayout->addWidget(waitingSpinner);
    _waiting->hide();
    _watchTimer.setInterval(100);
    connect(&_watchTimer, &QTimer::timeout, this, [this] { _watchPosition(); });
    _notice = buildNotice(this);
    _notice->hide();
    _buildControls();
    // Single shot: when it fires while the focus is within the controls they stay, until
    // _showControls starts it again.
    _hideTimer.setSingleShot(true);
    _hideTimer.setInterval(kControlsHideDelay);
    connect(&_hideTimer, &QTimer::timeout, this, [this] {
        if (_controls && !_controls->isAncestorOf(QApplication::focusWidget()))
            _controls->hide();
    });
    // Has to come last: it can fail at once for a bad address, and _setState then touches the
    // spinner, the notice and the controls.
    _initialize(initTimeout, stallTimeout);
}

VideoPlayerWidget::~VideoPlayerWidget()
{
    // The player goes first, before the file it may be reading; nothing it reports reaches us.
    if (_player) {
        _player->setHandlers({});
        delete _player;
    }
    _framesFile.reset();
    _download.reset();
}

// Handlers and frame limits are set before a source is, so that no report or frame gets past them.
// The source itself is set at the end for a local file, and by the download's signals otherwise.
void VideoPlayerWidget::_initialize(std::chrono::milliseconds timeout, std::chrono::milliseconds stallTimeout)
{
    using qorb::media::VideoSource;
    const QUrl address(_url.trimmed(), QUrl::StrictMode);
    if (_url.trimmed().isEmpty() || !address.isValid() || address.scheme().isEmpty()) {
        _fail(QStringLiteral("the address cannot be parsed"));
        return;
    }
    const qorb::media::MediaFactory *media = qorb::media::factory();
    if (!media) {
        _fail(QStringLiteral("no media player"));
        return;
    }
    _player = media->createVideoSource(this);
    VideoSource::Handlers handlers;
    handlers.oversize = [this](QSize size) { _frameTooLarge(size); };
    handlers.frame = [this](const QImage &frame, QSize source) { _frame(frame, source); };
    handlers.status = [this](VideoSource::Status status) {
        if (status == VideoSource::Status::loaded) {
            // In the ready state this is a source put in for the next loop, which has to be
            // started again, unless the user paused or the view is waiting for data.
            if (_state == State::ready && !_player->isPlaying() && !_pausedByUser && !_buffering)
                _player->play();
            _becomeReady();
        } else if (status == VideoSource::Status::ended && _state == State::ready && !_source.isEmpty()) {
            // Endless loop: open the downloaded file again from its start.
            _lapEnded();
            // _lapEnded may have failed the video because its loops added up to a stall; the file
            // must not be opened again then.
            if (_state != State::ready)
                return;
            _player->setSource(QUrl());
            _player->setSource(_source);
        } else if (status == VideoSource::Status::invalid) {
            _playerFailed(QStringLiteral("the video cannot be decoded"));
        }
    };
    handlers.error = [this](const QString &message) {
        _playerFailed(message.isEmpty() ? QStringLiteral("playback error") : message);
    };
    handlers.durationChanged = [this](qint64 ms) { _position->setRange(0, int(ms)); };
    handlers.positionChanged = [this](qint64 ms) {
        _lapFurthest = std::max(_lapFurthest, ms);
        // While the user drags the handle, the player's reports must not pull it back.
        if (!_position->isSliderDown())
            _position->setValue(int(ms));
    };
    handlers.playingChanged = [this](bool playing) {
        const QString label = playing ? qorb::tr(QStringLiteral("Pause")) : qorb::tr(QStringLiteral("Play"));
        _playButton->setText(AppTheme::iconText(playing ? Icons::pause : Icons::play, label));
        _playButton->setAccessibleName(label);
    };
    _player->setHandlers(std::move(handlers));
    _player->setFrameLimits(kMaxFrameSide, kMaxFramePixels);
    _fitFramesToView();
    // While loading, the limit counts time without progress: it starts again with each byte.
    _initTimer.setSingleShot(true);
    _initTimer.setInterval(timeout);
    connect(&_initTimer, &QTimer::timeout, this, [this, timeout] {
        _fail(QStringLiteral("no answer within %1 ms").arg(timeout.count()));
    });
    _initTimer.start();
    if (address.isLocalFile()) {
        _source = address;
        const QString file = address.toLocalFile();
        const qint64 size = QFileInfo(file).size();
        QString error;
        if (!_frameSizeFits(file, size, true))
            return;
        // Passing fewer bytes than the file holds is a failure even when no error text was given.
        if (_framesPass(file, size, true, error) < size)
            _fail(error.isEmpty() ? QStringLiteral("the video cannot be read") : error);
        else
            _player->setSource(_source);
    } else {
        _startDownload(address, stallTimeout);
    }
}

void VideoPlayerWidget::_startDownload(const QUrl &address, std::chrono::milliseconds stallTimeout)
{
    QString folder;
    try {
        folder = AppStoragePaths().videoCacheDirectory();
    } catch (const std::exception &) {
        _fail(QStringLiteral("no folder for the download"));
        return;
    }
    // The transfer fails after the stall limit without a byte, while loading and playing.
    _download = std::make_unique<VideoDownload>(address, folder, stallTimeout, kMaxDownloadBytes);
    // The player reads only what holds frames within the bound.
    _download->setGate([this](qint64 written, bool complete) {
        // The verdict tells the download how far its reader may go: as far as the bytes that
        // passed the frame check.
        VideoDownload::Verdict verdict;
        verdict.readable = _framesPass(_download->fileName(), written, complete, verdict.error);
        return verdict;
    });
    connect(_download.get(), &VideoDownload::progressed, this, [this] {
        if (_state == State::loading)
            _initTimer.start();
        // Read again once what has arrived has doubled: a header spread over thousands of
        // small elements costs a walk over them each time, and the walks stay few.
        const qint64 arrived = _download->bytesWritten();
        // After a try at 1,000 bytes the next one waits for 2,000, then 4,000. The tries end once
        // the size is known.
        if (_frameSizeKnown || arrived < 2 * _headerReadAt)
            return;
        _headerReadAt = arrived;
        if (_frameSizeFits(_download->fileName(), arrived, false))
            _startStream();
    });
    connect(_download.get(), &VideoDownload::failed, this, [this](const QString &error) { _fail(error); });
    connect(_download.get(), &VideoDownload::completed, this, [this] {
        // Filled in before the checks, as the handler for an ended source loops only when this is
        // set.
        _source = QUrl::fromLocalFile(_download->fileName());
        // A size told only by an index at the end: the whole file plays, never a stream.
        if (!_frameSizeKnown && !_frameSizeFits(_download->fileName(), _download->bytesWritten(), true))
            return;
        // A stream handed to the player plays on to its end; the file takes over for the next
        // loop. Only a player without a stream, or one that could not take it, gets it now.
        if (!_streaming)
            _playWholeFile();
    });
}

// Returns false in two different cases: more data is needed, where nothing changes and a later
// call may succeed; or the header tells no size or too large a one, where the video has already
// failed. Either way the caller only has to stop.
bool VideoPlayerWidget::_frameSizeFits(const QString &file, qint64 available, bool complete)
{
    QFile video(file);
    const VideoHeader header = video.open(QIODevice::ReadOnly) ? readVideoHeader(video, available, complete) : VideoHeader();
    switch (header.status) {
    case VideoHeader::Status::needMore:
        return false;
    case VideoHeader::Status::unreadable:
        _fail(QStringLiteral("the video's header tells no frame size"));
        return false;
    case VideoHeader::Status::known:
        break;
    }
    const QSize size = header.frameSize;
    // The area is checked as well as the sides, in 64 bits so that the product cannot overflow.
    if (size.width() > kMaxFrameSide || size.height() > kMaxFrameSide
        || qint64(size.width()) * size.height() > kMaxFramePixels) {
        _fail(QStringLiteral("frames of %1 x %2 are larger than a guide video needs").arg(size.width()).arg(size.height()));
        return false;
    }
    _frameSizeKnown = true;
    return true;
}

// Returns how many bytes have passed, or 0 when the file cannot be opened. The checker and its
// open file are kept between calls, so one checker follows a download as it grows. error is
// written only on a failure, so callers pass it in empty.
qint64 VideoPlayerWidget::_framesPass(const QString &file, qint64 available, bool complete, QString &error)
{
    if (!_frames)
        _frames = std::make_unique<VideoFrames>(kMaxFrameSide, kMaxFramePixels);
    if (!_framesFile || _framesFile->fileName() != file) {
        _framesFile = std::make_unique<QFile>(file);
        if (!_framesFile->open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the video cannot be read");
            return 0;
        }
    }
    const qint64 passed = _frames->advance(*_framesFile, available, complete);
    if (_frames->status() != VideoFrames::Status::fine)
        error = _frames->error();
    return passed;
}

void VideoPlayerWidget::_startStream()
{
    // Played while it downloads. The stream ends once the player has read the whole file;
    // the loop then plays the file.
    if (QIODevice *reader = _download->openReader()) {
        // Without a reader this stays unset, and the completed handler plays the whole file
        // instead.
        _streaming = true;
        _player->setSourceDevice(reader, QUrl(_url.trimmed()));
    }
}

// A failed stream leads to one try with the whole file. If the download is complete the file plays
// at once; else the completed handler starts it, and further errors until then are swallowed.
// _playWholeFile clears both flags, so an error from the file itself ends in _fail.
void VideoPlayerWidget::_playerFailed(const QString &error)
{
    // A stream the player could not take may still play as a whole file (an index at its end).
    if (_streaming || _streamFailed) {
        if (!_streamFailed)
            qCInfo(lcVideoPlayer).noquote() << "Playing" << _url << "from the whole file:" << error;
        _streaming = false;
        _streamFailed = true;
        if (_download->isComplete())
            _playWholeFile();
        return;
    }
    _fail(error);
}

void VideoPlayerWidget::_playWholeFile()
{
    _streamFailed = false;
    // Time spent on the stream should not count against the file, so a full limit starts here.
    if (_state == State::loading)
        _initTimer.start();
    _streaming = false;
    _player->setSource(_source);
}

// The guard lets only the first load through; later loads are loops. The order matters:
// _showControls does nothing before the state is ready.
void VideoPlayerWidget::_becomeReady()
{
    if (_state != State::loading)
        return;
    _initTimer.stop();
    _player->play();
    _setState(State::ready);
    _showControls();
    // Differs from any real position, so the first tick counts as movement.
    _watchedPosition = -1;
    _stillFor = 0;
    _stillAtLapStart = 0;
    _lapFurthest = 0;
    _loopsFurthest = 0;
    _lapsSinceLook = 0;
    _lappedSinceLook = false;
    _lapClock.start();
    _watchTimer.start();
}

// With a length of 10,000 ms, a loop that got to 3,000 is early, provided the 7,000 left is more
// than kLastFrameMs. If the header says 60,000 but the furthest earlier loop stopped at 8,000, the
// length becomes 8,000 and another loop to there is a full one. With no known length, a loop that
// took less than two watch intervals, 200 ms, is early.
void VideoPlayerWidget::_lapEnded()
{
    // A loop that ends before half its length shows the same few frames again and again: the
    // time it ran counts as standing still, whatever its position did meanwhile. One that got
    // within a frame of its end played it all, however short the video is. A header may state
    // more than the video holds: where earlier loops went further than a frame yet stopped
    // short of it, the furthest of them is its length.
    qint64 length = _player->duration();
    if (length > 0 && _loopsFurthest > kLastFrameMs)
        length = std::min(length, _loopsFurthest);
    // Updated only after the length is worked out, so a loop is measured against the ones before
    // it, not against itself.
    _loopsFurthest = std::max(_loopsFurthest, _lapFurthest);
    const bool early = length > 0 ? _lapFurthest * 2 < length && length - _lapFurthest > kLastFrameMs
                                   : _lapClock.elapsed() < 2 * _watchTimer.interval();
    if (early) {
        // Replaces what the ticks added or reset during this loop: two early loops of 400 ms each
        // give 400, then 800.
        _stillFor = _stillAtLapStart + _lapClock.elapsed();
        ++_lapsSinceLook;
    } else {
        _stillFor = 0;
        _lappedSinceLook = true;
    }
    _stillAtLapStart = _stillFor;
    _lapFurthest = 0;
    _lapClock.start();
    _failIfStill();
}

bool VideoPlayerWidget::_failIfStill()
{
    if (_stillFor < _stallTimeout.count())
        return false;
    _fail(QStringLiteral("the video did not move for %1 ms while it waited for data").arg(_stillFor));
    return true;
}

// Runs on each 100 ms tick. Movement means a new position with no early loop since the last tick,
// or a full loop in between, which may have come back to the same position. A pause by the user
// also clears the count, so that it does not grow into a stall.
void VideoPlayerWidget::_watchPosition()
{
    if (_state != State::ready || !_player)
        return;
    const qint64 at = _player->position();
    // Starting again from the beginning moves the position but is no progress of itself.
    const bool moved = (at != _watchedPosition && _lapsSinceLook == 0) || _lappedSinceLook;
    _lapsSinceLook = 0;
    _lappedSinceLook = false;
    if (moved || _pausedByUser) {
        _watchedPosition = at;
        _stillFor = 0;
        if (!_buffering)
            _waiting->hide();
        return;
    }
    _watchedPosition = at;
    _stillFor += _watchTimer.interval();
    if (_failIfStill())
        return;
    const bool arriving = _streaming && _download && !_download->isComplete();
    if (!_buffering && arriving && _stillFor >= kStarvedAfter.count()) {
        // Starved: a clock that runs on would find every later frame late and drop it.
        _buffering = true;
        _bufferedFrom = _download->bytesReadable();
        // Asks for about one second of video at the average rate so far: 2,000,000 bytes readable
        // at position 4,000 ms gives 500,000. The position counts as at least 500 ms, which avoids
        // a division by zero at the start, and the result is at least 16 KiB.
        _bufferNeeds = std::max<qint64>(16 * 1024, _bufferedFrom * 1000 / std::max<qint64>(at, 500));
        _player->pause();
        _waiting->show();
        _waiting->raise();
    } else if (_buffering && (!arriving || _download->bytesReadable() - _bufferedFrom >= _bufferNeeds)) {
        // The end of the download also ends the wait, however little arrived. The overlay stays
        // until a later tick sees the position move.
        _buffering = false;
        _stillFor = 0;
        _player->play();
    }
}

// The first failure wins; later ones return at once and log nothing. The earlier state decides the
// log text and whether there is playback to pause, so it is read before _setState changes it.
void VideoPlayerWidget::_fail(const QString &error)
{
    if (_state == State::failed)
        return;
    const bool playing = _state == State::ready;
    _initTimer.stop();
    _watchTimer.stop();
    if (_player && playing)
        _player->pause();
    // Ends the player's stream, then removes the file.
    _framesFile.reset();
    if (_download)
        _download->cancel();
    qCWarning(lcVideoPlayer).noquote() << (playing ? "Video playback failed for" : "Video initialization failed for")
                                       << _url + QStringLiteral(":") << error;
    _setState(State::failed);
}

// updateGeometry is needed because heightForWidth depends on the state. The signal goes last, so
// listeners find the view already changed.
void VideoPlayerWidget::_setState(State state)
{
    _state = state;
    _spinner->setVisible(state == State::loading);
    if (state != State::ready)
        _waiting->hide();
    _notice->setVisible(state == State::failed);
    if (state != State::ready)
        _controls->hide();
    updateGeometry();
    _placeControls();
    update();
    emit stateChanged(state);
}

void VideoPlayerWidget::_frameTooLarge(QSize size)
{
    // A stream can grow past what its header said, at any key frame.
    if (_player)
        _player->pause();
    _fail(QStringLiteral("a frame of %1 x %2 is larger than a guide video needs").arg(size.width()).arg(size.height()));
}

// A view of 640 x 360 at a ratio of 1.5 asks for 960 x 540. An unchanged bound is not sent again,
// so calling this on each paint costs little, and an empty view keeps the last one.
void VideoPlayerWidget::_fitFramesToView()
{
    // Frames come at the size the view shows them, in device pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize bound(qCeil(width() * ratio), qCeil(height() * ratio));
    if (_player && bound != _frameBound && !bound.isEmpty()) {
        _frameBound = bound;
        _player->setFrameBound(bound);
    }
}

void VideoPlayerWidget::_frame(const QImage &frame, QSize source)
{
    if (!source.isEmpty()) {
        // Taken from the source size, since the frame may have been scaled and rounded. This is
        // followed while loading too, so the layout can settle before the first picture is kept.
        const double aspect = double(source.width()) / source.height();
        if (std::abs(aspect - _aspect) > 1e-3) {
            _aspect = aspect;
            updateGeometry();
        }
    }
    if (_state == State::ready) {
        _currentFrame = frame;
        update();
    }
}

// Runs before the player exists, which is why the slider and speed handlers test _player.
void VideoPlayerWidget::_buildControls()
{
    _controls = new QWidget(this);
    _controls->setObjectName(QStringLiteral("videoControls"));
    _controls->setAutoFillBackground(true);
    QPalette pal = _controls->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 140));
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    _controls->setPalette(pal);
    auto *row = new QHBoxLayout(_controls);
    row->setContentsMargins(8, 4, 8, 4);
    _playButton = new QPushButton(_controls);
    _playButton->setObjectName(QStringLiteral("videoPlayPause"));
    AppTheme::setRole(_playButton, "text");
    if (AppTheme::hasIconFont())
        _playButton->setFont(AppTheme::iconFont(16));
    _playButton->setText(AppTheme::iconText(Icons::play, qorb::tr(QStringLiteral("Play"))));
    _playButton->setAccessibleName(qorb::tr(QStringLiteral("Play")));
    connect(_playButton, &QPushButton::clicked, this, [this] { _togglePlay(); });
    _position = new QSlider(Qt::Horizontal, _controls);
    _position->setObjectName(QStringLiteral("videoPosition"));
    _position->setAccessibleName(qorb::tr(QStringLiteral("Playback position")));
    _position->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: %1; }")
                                 .arg(AppTheme::tokens().brand.name()));
    // sliderMoved comes only from a drag, so the setValue calls that follow playback do not seek
    // the player.
    connect(_position, &QSlider::sliderMoved, this, [this](int ms) {
        if (_player)
            _player->setPosition(ms);
    });
    _speed = new QComboBox(_controls);
    _speed->setObjectName(QStringLiteral("videoSpeed"));
    for (double s : speeds())
        _speed->addItem(QString::number(s) + QStringLiteral("x"), s);
    _speed->setCurrentIndex(int(speeds().indexOf(1.0)));
    AccessibleCombo::install(_speed, qorb::tr(QStringLiteral("Playback speed")));
    connect(_speed, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (_player && i >= 0)
            _player->setPlaybackRate(speeds().at(i));
    });
    row->addWidget(_playButton);
    row->addWidget(_position, 1);
    row->addWidget(_speed);
    _controls->hide();
}

void VideoPlayerWidget::setControlsHideDelay(std::chrono::milliseconds delay)
{
    _hideTimer.setInterval(delay);
}

bool VideoPlayerWidget::controlsVisible() const
{
    return _controls && _controls->isVisible();
}

// Each call starts the hide delay again, so the controls go only after the pointer and keys have
// been still for that long.
void VideoPlayerWidget::_showControls()
{
    if (_state != State::ready)
        return;
    _controls->show();
    _controls->raise();
    _placeControls();
    _hideTimer.start();
}

void VideoPlayerWidget::_togglePlay()
{
    if (!_player)
        return;
    if (_buffering) {
        // Paused while it waits: the press keeps it paused once the data is in.
        _buffering = false;
        _waiting->hide();
        _pausedByUser = true;
        _showControls();
        return;
    }
    // Read before the change: a playing video is about to be paused. The loop and the position
    // watch rely on this flag to leave a paused video alone.
    _pausedByUser = _player->isPlaying();
    if (_pausedByUser)
        _player->pause();
    else
        _player->play();
    _showControls();
}

// These children are in no layout, so this has to run when the size or the state changes. The 12
// pixels around the spinner match the margins of the waiting square's own layout.
void VideoPlayerWidget::_placeControls()
{
    const int h = _controls->sizeHint().height();
    _controls->setGeometry(0, height() - h, width(), h);
    _notice->setGeometry(rect());
    const QSize s = _spinner->sizeHint();
    _spinner->setGeometry(QRect(rect().center() - QPoint(s.width() / 2, s.height() / 2), s));
    _waiting->setGeometry(_spinner->geometry().adjusted(-12, -12, 12, 12));
}

// At an aspect of 2.0, a width of 640 gives 320; a failed view is never lower than its notice
// needs.
int VideoPlayerWidget::heightForWidth(int width) const
{
    if (_state == State::failed)
        return std::max(int(width / _aspect), _notice->sizeHint().height());
    return int(width / _aspect);
}

QSize VideoPlayerWidget::sizeHint() const
{
    return {640, heightForWidth(640)};
}

void VideoPlayerWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fitFramesToView();
    _placeControls();
}

void VideoPlayerWidget::mouseMoveEvent(QMouseEvent *event)
{
    _showControls();
    QWidget::mouseMoveEvent(event);
}

void VideoPlayerWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && _state == State::ready) {
        _togglePlay();
        return;
    }
    _showControls();
    QWidget::keyPressEvent(event);
}

void VideoPlayerWidget::paintEvent(QPaintEvent *)
{
    if (_state != State::ready)
        return;
    // Also after a move to a screen of another pixel ratio.
    _fitFramesToView();
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (_currentFrame.isNull())
        return;
    // A 16:9 frame in a view of 640 x 480 is drawn at 640 x 360, with a black bar of 60 above and
    // below.
    const QSizeF size = QSizeF(_currentFrame.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, _currentFrame);
}
