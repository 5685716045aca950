#pragma once

// The one render thread of the guide views: it draws the tiles each view asks for, newest
// request first replacing what the view asked before, from documents the views hand over to
// it once read. A view that goes hands its document back to the thread, which drops it once
// the tile it draws is done: the UI thread never waits for a tile. The thread ends, its
// queue dropped and its tile awaited, before the application object goes.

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

struct TileJob {
    quint64 key = 0;
    quint64 generation = 0;
    int page = 0;
    // The whole page as drawn, and the tile of it, in device pixels.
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

    // Takes a drawn tile on the render thread; the view posts it to itself. Cleared by the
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
    // Replaces what `source` asked before and still waits; a tile being drawn for it is not
    // asked again.
    void want(const std::shared_ptr<TileSource> &source, std::vector<TileJob> jobs);
    // Drops `source`'s waiting tiles and the caller's hold on it, without waiting.
    void release(std::shared_ptr<TileSource> source);
    bool rendering() const;

private:
    TileRenderer();
    void _run();
    void _stop();

    struct Queued {
        std::shared_ptr<TileSource> source;
        TileJob job;
    };

    QThread *_thread = nullptr;
    mutable QMutex _mutex;
    QWaitCondition _wake;
    std::deque<Queued> _queue;
    std::vector<std::shared_ptr<TileSource>> _released;
    // The tile being drawn.
    const TileSource *_drawing = nullptr;
    TileJob _drawn;
    bool _stopping = false;
};

} // namespace qorb::media
