#pragma once

// The one render thread of the guide views: it draws the parts of pages each view asks for,
// one render call for each, newest request first replacing what the view asked before, from
// documents the views hand over to it once read. Reading a page costs the same for a tile as
// for the whole view, so a view asks for all the tiles it misses on a page at once. A view
// that goes hands its document back to the thread, which drops it once the part it draws is
// done: the UI thread never waits for a render. The thread ends, its queue dropped and its
// render awaited, before the application object goes.

#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QPdfDocument>
#include <QRect>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qorb::media {

// Tiles are squares of this many device pixels (smaller at a page's edges).
inline constexpr int kTileSide = 256;

struct TileJob {
    quint64 generation = 0;
    int page = 0;
    // The whole page as drawn, and the part of it drawn in one call, in device pixels: whole
    // tiles, cut at the page's edges.
    QSize scaled;
    QRect clip;
};

// A document and the bytes it reads, shared by its view and the render thread.
class TileSource {
public:
    explicit TileSource(QByteArray bytes);
    ~TileSource();
    TileSource(const TileSource &) = delete;
    TileSource &operator=(const TileSource &) = delete;

    // Takes a drawn part on the render thread; the view posts it to itself. Cleared by the
    // view when it goes, under the same lock the thread calls it under.
    void setReceiver(std::function<void(const TileJob &, const QImage &)> receiver);
    void deliver(const TileJob &job, const QImage &image);

    // Documents alive, in views or on the render thread.
    static int alive();

    QBuffer buffer;
    // After the buffer it reads from.
    QPdfDocument document;

private:
    QMutex _mutex;
    std::function<void(const TileJob &, const QImage &)> _receiver;
};

class TileRenderer final {
public:
    static TileRenderer &instance();

    // Moves `source`'s objects to the render thread; from then on it is released here.
    void adopt(const std::shared_ptr<TileSource> &source);
    // Replaces what `source` asked before and still waits; tiles of a part being drawn for it
    // are not asked again.
    void want(const std::shared_ptr<TileSource> &source, std::vector<TileJob> jobs);
    // Drops `source`'s waiting tiles and the caller's hold on it, without waiting.
    void release(std::shared_ptr<TileSource> source);
    bool rendering() const;

private:
    TileRenderer();
    void _run();
    void _stop();
    // The bounds of the tiles of `wanted` that `drawn` does not hold.
    static QRect _outside(const QRect &wanted, const QRect &drawn);

    struct Queued {
        std::shared_ptr<TileSource> source;
        TileJob job;
    };

    QThread *_thread = nullptr;
    mutable QMutex _mutex;
    QWaitCondition _wake;
    std::deque<Queued> _queue;
    std::vector<std::shared_ptr<TileSource>> _released;
    // The part being drawn.
    const TileSource *_drawing = nullptr;
    TileJob _drawn;
    bool _stopping = false;
};

} // namespace qorb::media
