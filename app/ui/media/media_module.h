#pragma once

// What the media module (libqorb_media.so, loaded on first use by media_loader.h) offers:
// video playback, PDF pages and vector animations, behind small interfaces so that only
// the module links Qt Multimedia, Qt PDF and rlottie. Both sides are built from this
// header; no class here needs moc, so neither side carries a second meta-object of it.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QIODevice;
class QWidget;

namespace qorb::media {

// Raised whenever a declaration below changes; the module refuses another version.
inline constexpr int kInterfaceVersion = 5;

// One media player drawing into images. Owned by its Qt parent; stops when deleted, without
// waiting for the player's teardown.
class VideoSource : public QObject {
public:
    enum class Status { loaded, ended, invalid };
    struct Handlers {
        std::function<void(Status)> status;           // loaded: also after more data is buffered
        std::function<void(const QString &)> error;  // the player's message, possibly empty
        // A frame past the limits, dropped before it was converted.
        std::function<void(QSize)> oversize;
        // The newest frame within the bound, and the size the video's frames have.
        std::function<void(const QImage &, QSize)> frame;
        std::function<void(qint64)> durationChanged;  // milliseconds
        std::function<void(qint64)> positionChanged;  // milliseconds
        std::function<void(bool)> playingChanged;
    };

    using QObject::QObject;
    // Called on the UI thread from the player's signals; an empty handler is skipped.
    virtual void setHandlers(Handlers handlers) = 0;
    // Frames larger than `maxSide` on a side or than `maxPixels` are dropped unconverted. The
    // rest are brought within `bound` (device pixels) on the player's side, one at a time, so
    // that what reaches this thread is what the view shows, whatever the video's size.
    virtual void setFrameLimits(int maxSide, qint64 maxPixels) = 0;
    virtual void setFrameBound(QSize bound) = 0;
    virtual void setSource(const QUrl &source) = 0;
    // Plays what `device` gives; `hint` names the video. The player owns a device without a
    // parent from here on: it may move to the player's thread, and goes with the next source
    // or the player; nobody else touches it. A sequential device ends the video when it
    // destroys itself.
    virtual void setSourceDevice(QIODevice *device, const QUrl &hint) = 0;
    virtual QUrl source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 duration() const = 0;
    virtual void setPlaybackRate(double rate) = 0;
};

// The pages of one PDF document, in a widget that scrolls through all of them: each page as
// wide as the view (fitted to its width) times the zoom, drawn in tiles of the visible part
// off the UI thread at the screen's device pixel ratio.
class PdfPages {
public:
    enum class Status { loading, ready, failed };
    // The tiles of the view: what it holds is bounded by what the view shows.
    struct Tiles {
        int held = 0;
        // Most held at once: the tiles the view showed last plus a margin.
        int bound = 0;
        // Shown tiles still to be drawn, and tiles asked of the render thread.
        int missing = 0;
        int waiting = 0;
        // Render calls since the view opened (each draws the missing part of a page shown), and
        // of these the ones no longer wanted once drawn.
        quint64 rendered = 0;
        quint64 discarded = 0;
    };

    virtual ~PdfPages() = default;
    // The view itself; its parent owns it (and this object with it).
    virtual QWidget *widget() = 0;
    virtual Status status() const = 0;
    // Called once the status leaves loading.
    virtual void onSettled(std::function<void(Status)> handler) = 0;
    virtual int pageCount() const = 0;
    virtual QImage renderPage(int page, QSize size) = 0;
    // Relative to the fitted width: 1 fits the pages to the view.
    virtual double zoom() const = 0;
    // Kept within guide_check::kMinZoom and maxZoom().
    virtual void setZoom(double factor) = 0;
    // guide_check::kMaxZoom, at any device pixel ratio and view width.
    virtual double maxZoom() const = 0;
    // A page as drawn, in logical pixels.
    virtual QSize pageSize(int page) const = 0;
    virtual Tiles tiles() const = 0;
};

// A Lottie animation read from JSON.
class LottieAnimation {
public:
    virtual ~LottieAnimation() = default;
    virtual int frameCount() const = 0;
    virtual double frameRate() const = 0;
    virtual QSize size() const = 0;
    // Draws `frame` over `image` (Format_ARGB32_Premultiplied).
    virtual void render(int frame, QImage &image) const = 0;
};

class MediaFactory {
public:
    virtual VideoSource *createVideoSource(QObject *parent) const = 0;
    // Reads `bytes` (kept by the view); the returned object belongs to widget().
    virtual PdfPages *createPdfPages(QByteArray bytes, QWidget *parent) const = 0;
    // Documents the render thread still holds (a closed view's goes once its tile is drawn),
    // and whether it draws a tile now.
    struct PdfRenderState {
        int documents = 0;
        bool rendering = false;
    };
    virtual PdfRenderState pdfRenderState() const = 0;
    // Null when `json` is no animation. `key` tells animations apart inside rlottie (nothing
    // is cached); pictures it refers to are looked up below `resourceFolder`.
    virtual std::unique_ptr<LottieAnimation> loadLottie(const QByteArray &json, const QString &key,
                                                        const QString &resourceFolder) const = 0;

protected:
    ~MediaFactory() = default;
};

// The module's one exported function (extern "C", named kEntryName): its factory, or null
// for another interface version.
using Entry = const MediaFactory *(*)(int interfaceVersion);
inline constexpr char kEntryName[] = "qorb_media_factory";

} // namespace qorb::media
