// The media module: thin adapters from the interfaces in ui/media/media_module.h to Qt
// Multimedia, Qt PDF and rlottie. Built into libqorb_media.so alone; exports only its entry.

#include "ui/media/media_module.h"
#include "ui/media/module/decoder_threads.h"
#include "ui/media/module/document_pages.h"
#include "ui/media/module/frame_scaler.h"

#include <rlottie.h>

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using namespace qorb::media;

template <typename Handler, typename... Args>
void notify(const Handler &handler, Args &&...args)
{
    if (handler)
        handler(std::forward<Args>(args)...);
}

// The threads the players run on, until each has torn its player down. The program waits
// for them as it leaves, before Qt's libraries go.
class PlayerCore;

struct PlayerThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int live = 0;
    // Players whose view still holds them.
    QSet<PlayerCore *> held;

    static PlayerThreads &instance()
    {
        static auto *threads = [] {
            auto *t = new PlayerThreads;
            qAddPostRoutine([] { PlayerThreads::instance().waitAtExit(); });
            return t;
        }();
        return *threads;
    }
    void started(PlayerCore *core)
    {
        const std::lock_guard lock(mutex);
        ++live;
        held.insert(core);
    }
    // A thread that serves a player and ends with it.
    void startedWorker()
    {
        const std::lock_guard lock(mutex);
        ++live;
    }
    // Hands the player over to be torn down on its thread, unless the exit already did.
    void release(PlayerCore *core);
    void finished()
    {
        const std::lock_guard lock(mutex);
        --live;
        ended.notify_all();
    }
    void waitAtExit()
    {
        std::unique_lock lock(mutex);
        // Views still open as the program leaves let go of their players here.
        for (PlayerCore *core : std::as_const(held))
            releaseLocked(core);
        held.clear();
        if (!ended.wait_for(lock, kExitBound, [this] { return live == 0; })) {
            // A player still tearing down would touch Qt while its libraries go.
            qCritical("A video player did not end in time; leaving at once");
            std::_Exit(EXIT_FAILURE);
        }
    }
    static constexpr std::chrono::seconds kExitBound{10};

private:
    static void releaseLocked(PlayerCore *core);
};

// The newest frame, handed over by the sink's handler, and the newest fitted image, shared by
// the player's thread (which only hands frames over: the sink fails the stream when its
// handler takes about 300 ms), the fitting thread and the UI thread (which takes the image).
struct FrameSlot {
    std::mutex mutex;
    std::condition_variable wake;
    QImage image;
    QSize source;
    bool fresh = false;
    // The last frame dropped for its size.
    QSize refused;
    int maxSide = 0;
    qint64 maxPixels = 0;
    QSize bound{1280, 720};
    // The newest frame within the limits, kept to be fitted again when the bound changes, and
    // the one waiting to be fitted: a newer frame takes its place, so a frame that cannot be
    // fitted in time is skipped.
    QVideoFrame last;
    QVideoFrame pending;
    bool stopped = false;

    // On the player's thread, from the sink's signal: hands the frame over and returns.
    void take(const QVideoFrame &frame)
    {
        const QSize size = frame.size();
        if (!frame.isValid() || size.isEmpty())
            return;
        const std::lock_guard lock(mutex);
        if (stopped)
            return;
        if ((maxSide > 0 && (size.width() > maxSide || size.height() > maxSide))
            || (maxPixels > 0 && qint64(size.width()) * size.height() > maxPixels)) {
            refused = size;
            last = QVideoFrame();
            pending = QVideoFrame();
            return;
        }
        last = frame;
        pending = frame;
        wake.notify_one();
    }
    // A paused video sends no frame: its last one is brought to the new bound instead.
    void refit()
    {
        const std::lock_guard lock(mutex);
        if (stopped || !last.isValid())
            return;
        pending = last;
        wake.notify_one();
    }
    void stop()
    {
        const std::lock_guard lock(mutex);
        stopped = true;
        last = QVideoFrame();
        pending = QVideoFrame();
        image = QImage();
        wake.notify_one();
    }
    // The fitting thread: one frame at a time, the newest, until stopped.
    void fitFrames()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopped || pending.isValid(); });
            if (stopped)
                return;
            QVideoFrame frame = std::exchange(pending, QVideoFrame());
            const QSize fitTo = bound;
            lock.unlock();
            QImage fitted = scaledFrameImage(frame, fitTo);
            const QSize shown = shownFrameSize(frame);
            frame = QVideoFrame();
            lock.lock();
            // A bound changed meanwhile has a fit of its own on the way.
            if (stopped || fitted.isNull() || fitTo != bound)
                continue;
            image = std::move(fitted);
            source = shown;
            fresh = true;
        }
    }
};

// The player and its sink, made and destroyed on the player's own thread: the media
// framework's state changes can wait seconds on a stream that is stuck, and nobody on the UI
// thread waits for them.
class PlayerCore final : public QObject {
public:
    ~PlayerCore() override
    {
        if (slot)
            slot->stop();
        // Taken down in order while it is whole: nothing it reports reaches anyone, its
        // pipeline reaches the null state and lets go of its source and decoder (whose
        // handlers would otherwise run inside the player's destructor), then the sink is
        // detached. A stream it reads ends first, so that nothing waits on it.
        if (player) {
            QObject::disconnect(player.get(), nullptr, nullptr, nullptr);
            if (sink)
                QObject::disconnect(sink.get(), nullptr, nullptr, nullptr);
            delete device;
            player->stop();
            player->setSource(QUrl());
            player->setVideoSink(nullptr);
        }
        player.reset();
        sink.reset();
        delete device;
        // The decoder's frames were allocated on threads of their own; what they leave free in
        // those threads' heaps goes back to the system rather than staying with the program.
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
    void setDevice(QIODevice *next)
    {
        if (device != next)
            delete device;
        device = next;
    }

    std::unique_ptr<QVideoSink> sink;
    std::unique_ptr<QMediaPlayer> player;
    QPointer<QIODevice> device;
    std::shared_ptr<FrameSlot> slot;
};

void PlayerThreads::release(PlayerCore *core)
{
    const std::lock_guard lock(mutex);
    if (held.remove(core))
        releaseLocked(core);
}

void PlayerThreads::releaseLocked(PlayerCore *core)
{
    core->deleteLater();
}

class PlayerVideoSource final : public VideoSource {
public:
    explicit PlayerVideoSource(QObject *parent) : VideoSource(parent)
    {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("video-player"));
        _core = new PlayerCore;
        _core->slot = _slot;
        _core->moveToThread(thread);
        // The thread ends once the player is gone, and its object with it.
        connect(_core, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
        connect(thread, &QThread::finished, thread, [] { PlayerThreads::instance().finished(); }, Qt::DirectConnection);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        PlayerThreads::instance().started(_core);
        thread->start();
        // Made on its thread, before any call posted after it; nobody waits for it, as the
        // first player of the program loads the media framework, seconds on a busy machine.
        _relay->owner = this;
        _post([relay = _relay](PlayerCore &core) { _build(core, relay); });
        // Frames are fitted to the view on a thread of their own, where nothing waits on them.
        auto *fitter = QThread::create([slot = _slot] { slot->fitFrames(); });
        fitter->setObjectName(QStringLiteral("video-fit"));
        connect(fitter, &QThread::finished, fitter, [] { PlayerThreads::instance().finished(); }, Qt::DirectConnection);
        connect(fitter, &QThread::finished, fitter, &QObject::deleteLater);
        PlayerThreads::instance().startedWorker();
        fitter->start(QThread::LowPriority);
        _frameTimer.setInterval(kFramePoll);
        connect(&_frameTimer, &QTimer::timeout, this, [this] { _takeFrame(); });
        _frameTimer.start();
    }

    ~PlayerVideoSource() override
    {
        {
            const std::lock_guard lock(_relay->mutex);
            _relay->owner = nullptr;
        }
        _frameTimer.stop();
        _slot->stop();
        // Torn down on its own thread; nothing it reports reaches this object any more.
        PlayerThreads::instance().release(_core);
    }

    void setHandlers(Handlers handlers) override { _handlers = std::move(handlers); }
    void setFrameLimits(int maxSide, qint64 maxPixels) override
    {
        const std::lock_guard lock(_slot->mutex);
        _slot->maxSide = maxSide;
        _slot->maxPixels = maxPixels;
    }
    void setFrameBound(QSize bound) override
    {
        {
            const std::lock_guard lock(_slot->mutex);
            if (_slot->bound == bound)
                return;
            _slot->bound = bound;
        }
        _slot->refit();
    }
    void setSource(const QUrl &source) override
    {
        _source = source;
        _post([source](PlayerCore &core) {
            core.player->setSource(source);
            core.setDevice(nullptr);
        });
    }
    void setSourceDevice(QIODevice *device, const QUrl &hint) override
    {
        _source = hint;
        if (device && !device->parent() && device->thread() == thread())
            device->moveToThread(_core->thread());
        QPointer<QIODevice> guarded(device);
        _post([guarded, hint](PlayerCore &core) {
            core.player->setSourceDevice(guarded, hint);
            core.setDevice(guarded);
        });
    }
    QUrl source() const override { return _source; }
    void play() override
    {
        _playing = true;
        _post([](PlayerCore &core) { core.player->play(); });
    }
    void pause() override
    {
        _playing = false;
        _post([](PlayerCore &core) { core.player->pause(); });
    }
    bool isPlaying() const override { return _playing; }
    qint64 position() const override { return _position; }
    void setPosition(qint64 ms) override
    {
        _position = ms;
        _post([ms](PlayerCore &core) { core.player->setPosition(ms); });
    }
    qint64 duration() const override { return _duration; }
    void setPlaybackRate(double rate) override
    {
        _post([rate](PlayerCore &core) { core.player->setPlaybackRate(rate); });
    }

private:
    template <typename Call>
    void _post(Call call)
    {
        PlayerCore *core = _core;
        QMetaObject::invokeMethod(core, [core, call] { call(*core); }, Qt::QueuedConnection);
    }

    void _takeFrame()
    {
        QImage image;
        QSize source;
        QSize refused;
        {
            const std::lock_guard lock(_slot->mutex);
            refused = std::exchange(_slot->refused, QSize());
            if (_slot->fresh) {
                image = std::exchange(_slot->image, QImage());
                source = _slot->source;
                _slot->fresh = false;
            }
        }
        if (!refused.isEmpty())
            notify(_handlers.oversize, refused);
        else if (!image.isNull())
            notify(_handlers.frame, image, source);
    }

    // Hands what the player tells over to the view's thread, while the view lives: its
    // destructor takes the lock before it goes, and its posted calls go with it.
    struct Relay {
        std::mutex mutex;
        PlayerVideoSource *owner = nullptr;

        template <typename Call>
        void post(Call call)
        {
            const std::lock_guard lock(mutex);
            if (PlayerVideoSource *to = owner)
                QMetaObject::invokeMethod(to, [to, call] { call(*to); }, Qt::QueuedConnection);
        }
    };

    // On the player's thread.
    static void _build(PlayerCore &core, const std::shared_ptr<Relay> &relay)
    {
        core.sink = std::make_unique<QVideoSink>();
        core.player = std::make_unique<QMediaPlayer>();
        boundDecoderThreads();
        QMediaPlayer *player = core.player.get();
        player->setVideoSink(core.sink.get());
        // Frames arrive on this thread while the decoder waits: the handler only hands the
        // newest over to be fitted. No full-size copy is made, and none piles up.
        connect(core.sink.get(), &QVideoSink::videoFrameChanged, core.sink.get(),
                [slot = core.slot](const QVideoFrame &frame) { slot->take(frame); }, Qt::DirectConnection);
        connect(player, &QMediaPlayer::mediaStatusChanged, &core, [relay](QMediaPlayer::MediaStatus status) {
            relay->post([status](PlayerVideoSource &source) {
                if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                    notify(source._handlers.status, Status::loaded);
                else if (status == QMediaPlayer::EndOfMedia)
                    notify(source._handlers.status, Status::ended);
                else if (status == QMediaPlayer::InvalidMedia)
                    notify(source._handlers.status, Status::invalid);
            });
        });
        connect(player, &QMediaPlayer::errorOccurred, &core, [relay](QMediaPlayer::Error, const QString &message) {
            relay->post([message](PlayerVideoSource &source) { notify(source._handlers.error, message); });
        });
        connect(player, &QMediaPlayer::durationChanged, &core, [relay](qint64 ms) {
            relay->post([ms](PlayerVideoSource &source) {
                source._duration = ms;
                notify(source._handlers.durationChanged, ms);
            });
        });
        connect(player, &QMediaPlayer::positionChanged, &core, [relay](qint64 ms) {
            relay->post([ms](PlayerVideoSource &source) {
                source._position = ms;
                notify(source._handlers.positionChanged, ms);
            });
        });
        connect(player, &QMediaPlayer::playbackStateChanged, &core, [relay](QMediaPlayer::PlaybackState state) {
            relay->post([state](PlayerVideoSource &source) {
                source._playing = state == QMediaPlayer::PlayingState;
                notify(source._handlers.playingChanged, source._playing);
            });
        });
    }

    static constexpr std::chrono::milliseconds kFramePoll{15};

    Handlers _handlers;
    PlayerCore *_core = nullptr;
    std::shared_ptr<FrameSlot> _slot = std::make_shared<FrameSlot>();
    std::shared_ptr<Relay> _relay = std::make_shared<Relay>();
    QTimer _frameTimer;
    // What the player last told, kept on this thread.
    QUrl _source;
    bool _playing = false;
    qint64 _position = 0;
    qint64 _duration = 0;
};

class RLottieAnimation final : public LottieAnimation {
public:
    explicit RLottieAnimation(std::unique_ptr<rlottie::Animation> animation) : _animation(std::move(animation)) {}

    int frameCount() const override { return int(_animation->totalFrame()); }
    double frameRate() const override { return _animation->frameRate(); }
    QSize size() const override
    {
        size_t w = 0;
        size_t h = 0;
        _animation->size(w, h);
        return {int(w), int(h)};
    }
    void render(int frame, QImage &image) const override
    {
        rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(image.width()),
                                 size_t(image.height()), size_t(image.bytesPerLine()));
        _animation->renderSync(size_t(std::max(0, frame)), surface);
    }

private:
    std::unique_ptr<rlottie::Animation> _animation;
};

class Factory final : public MediaFactory {
public:
    VideoSource *createVideoSource(QObject *parent) const override { return new PlayerVideoSource(parent); }
    PdfPages *createPdfPages(QByteArray bytes, QWidget *parent) const override
    {
        return new DocumentPages(std::move(bytes), parent);
    }
    PdfRenderState pdfRenderState() const override
    {
        return {TileSource::alive(), TileRenderer::instance().rendering()};
    }
    std::unique_ptr<LottieAnimation> loadLottie(const QByteArray &json, const QString &key,
                                                const QString &resourceFolder) const override
    {
        auto animation = rlottie::Animation::loadFromData(json.toStdString(), key.toStdString(),
                                                          resourceFolder.toStdString(), false);
        if (!animation)
            return nullptr;
        return std::make_unique<RLottieAnimation>(std::move(animation));
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const qorb::media::MediaFactory *qorb_media_factory(int interfaceVersion)
{
    static const Factory factory;
    return interfaceVersion == qorb::media::kInterfaceVersion ? &factory : nullptr;
}
