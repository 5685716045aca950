// The media module: thin adapters from the interfaces in ui/media/media_module.h to Qt
// Multimedia, Qt PDF and rlottie. Built into libqorb_media.so alone; exports only its entry.

#include "ui/media/media_module.h"
#include "ui/media/module/document_pages.h"

#include <rlottie.h>

#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <utility>

namespace {

using namespace qorb::media;

template <typename Handler, typename... Args>
void notify(const Handler &handler, Args &&...args)
{
    if (handler)
        handler(std::forward<Args>(args)...);
}

class PlayerVideoSource final : public VideoSource {
public:
    explicit PlayerVideoSource(QObject *parent) : VideoSource(parent)
    {
        _player.setVideoSink(&_sink);
        connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!frame.isValid() || !_handlers.frame)
                return;
            const QImage image = frame.toImage();
            if (!image.isNull())
                _handlers.frame(image);
        });
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                notify(_handlers.status, Status::loaded);
            else if (status == QMediaPlayer::EndOfMedia)
                notify(_handlers.status, Status::ended);
            else if (status == QMediaPlayer::InvalidMedia)
                notify(_handlers.status, Status::invalid);
        });
        connect(&_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &message) { notify(_handlers.error, message); });
        connect(&_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) { notify(_handlers.durationChanged, ms); });
        connect(&_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { notify(_handlers.positionChanged, ms); });
        connect(&_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
            notify(_handlers.playingChanged, state == QMediaPlayer::PlayingState);
        });
    }

    ~PlayerVideoSource() override
    {
        disconnect(&_player, nullptr, this, nullptr);
        disconnect(&_sink, nullptr, this, nullptr);
        _player.stop();
    }

    void setHandlers(Handlers handlers) override { _handlers = std::move(handlers); }
    void setSource(const QUrl &source) override { _player.setSource(source); }
    void setSourceDevice(QIODevice *device, const QUrl &hint) override { _player.setSourceDevice(device, hint); }
    QUrl source() const override { return _player.source(); }
    void play() override { _player.play(); }
    void pause() override { _player.pause(); }
    bool isPlaying() const override { return _player.playbackState() == QMediaPlayer::PlayingState; }
    qint64 position() const override { return _player.position(); }
    void setPosition(qint64 ms) override { _player.setPosition(ms); }
    qint64 duration() const override { return _player.duration(); }
    void setPlaybackRate(double rate) override { _player.setPlaybackRate(rate); }

private:
    Handlers _handlers;
    // The player goes first: it draws into the sink.
    QVideoSink _sink;
    QMediaPlayer _player;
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
