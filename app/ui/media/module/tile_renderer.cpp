#include "ui/media/module/tile_renderer.h"

#include <QCoreApplication>
#include <QPdfDocumentRenderOptions>

#include <algorithm>
#include <atomic>

namespace qorb::media {

namespace {
std::atomic<int> sources{0};
} // namespace

TileSource::TileSource(QByteArray bytes)
{
    ++sources;
    buffer.setData(std::move(bytes));
    buffer.open(QIODevice::ReadOnly);
}

TileSource::~TileSource()
{
    --sources;
}

int TileSource::alive()
{
    return sources.load();
}

void TileSource::setReceiver(std::function<void(const TileJob &, const QImage &)> receiver)
{
    const QMutexLocker lock(&_mutex);
    _receiver = std::move(receiver);
}

void TileSource::deliver(const TileJob &job, const QImage &image)
{
    const QMutexLocker lock(&_mutex);
    if (_receiver)
        _receiver(job, image);
}

TileRenderer &TileRenderer::instance()
{
    // Kept to the end of the process: its thread has ended with the application object.
    static TileRenderer *renderer = [] {
        auto *r = new TileRenderer;
        qAddPostRoutine([] { instance()._stop(); });
        return r;
    }();
    return *renderer;
}

TileRenderer::TileRenderer()
{
    _thread = QThread::create([this] { _run(); });
    _thread->setObjectName(QStringLiteral("guide-tiles"));
    _thread->start(QThread::LowPriority);
}

void TileRenderer::adopt(const std::shared_ptr<TileSource> &source)
{
    // Rendered and dropped on the render thread.
    source->buffer.moveToThread(_thread);
    source->document.moveToThread(_thread);
}

void TileRenderer::want(const std::shared_ptr<TileSource> &source, std::vector<TileJob> jobs)
{
    const QMutexLocker lock(&_mutex);
    if (_stopping)
        return;
    std::erase_if(_queue, [&](const Queued &queued) { return queued.source == source; });
    for (TileJob &job : jobs) {
        if (_drawing == source.get() && _drawn.generation == job.generation && _drawn.page == job.page)
            job.clip = _outside(job.clip, _drawn.clip);
        if (!job.clip.isEmpty())
            _queue.push_back({source, std::move(job)});
    }
    _wake.wakeOne();
}

void TileRenderer::release(std::shared_ptr<TileSource> source)
{
    if (!source)
        return;
    source->setReceiver(nullptr);
    const QMutexLocker lock(&_mutex);
    std::erase_if(_queue, [&](const Queued &queued) { return queued.source == source; });
    // Once the thread ended, nothing draws from it any more: it goes here.
    if (_stopping || source->document.thread() != _thread)
        return;
    _released.push_back(std::move(source));
    _wake.wakeOne();
}

QRect TileRenderer::_outside(const QRect &wanted, const QRect &drawn)
{
    QRect outside;
    for (int y = wanted.top() / kTileSide * kTileSide; y <= wanted.bottom(); y += kTileSide) {
        for (int x = wanted.left() / kTileSide * kTileSide; x <= wanted.right(); x += kTileSide) {
            const QRect tile = QRect(x, y, kTileSide, kTileSide).intersected(wanted);
            if (!drawn.contains(tile))
                outside |= tile;
        }
    }
    return outside;
}

bool TileRenderer::rendering() const
{
    const QMutexLocker lock(&_mutex);
    return _drawing != nullptr;
}

void TileRenderer::_run()
{
    for (;;) {
        std::vector<std::shared_ptr<TileSource>> released;
        Queued next;
        {
            QMutexLocker lock(&_mutex);
            while (!_stopping && _queue.empty() && _released.empty())
                _wake.wait(&_mutex);
            released.swap(_released);
            if (_stopping) {
                _queue.clear();
                break;
            }
            if (!_queue.empty()) {
                next = std::move(_queue.front());
                _queue.pop_front();
                _drawing = next.source.get();
                _drawn = next.job;
            }
        }
        // Documents of views that went are closed on this thread, after their last render.
        released.clear();
        if (!next.source)
            continue;
        QPdfDocumentRenderOptions options;
        options.setScaledSize(next.job.scaled);
        // The library scales a clipped render by the clip's right minus left over the image's
        // width, a pixel short: a clip one pixel larger than the image draws the page where it
        // lies, so parts of any size meet where a whole render puts them.
        options.setScaledClipRect(next.job.clip.adjusted(0, 0, 1, 1));
        const QImage image = next.source->document.render(next.job.page, next.job.clip.size(), options);
        next.source->deliver(next.job, image);
        {
            const QMutexLocker lock(&_mutex);
            _drawing = nullptr;
        }
    }
}

void TileRenderer::_stop()
{
    {
        const QMutexLocker lock(&_mutex);
        _stopping = true;
        _queue.clear();
        _wake.wakeOne();
    }
    _thread->wait();
}

} // namespace qorb::media
