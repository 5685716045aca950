#include "ui/media/module/document_pages.h"

#include "ui/media/guide_check_limits.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qorb::media {

namespace {
constexpr int kMargin = 6;
constexpr int kSpacing = 6;
} // namespace

DocumentPages::DocumentPages(QByteArray bytes, QWidget *parent)
    : QAbstractScrollArea(parent), _source(std::make_shared<TileSource>(std::move(bytes)))
{
    setFocusPolicy(Qt::StrongFocus);
    // Fitted to a width that does not change when the document grows past the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    // Called on the render thread; cleared before this view goes.
    _source->setReceiver([this](const TileJob &job, const QImage &image) {
        QMetaObject::invokeMethod(this, [this, job, image] { _arrived(job, image); }, Qt::QueuedConnection);
    });
    QObject::connect(&_source->document, &QPdfDocument::statusChanged, this, [this] { _settle(); });
    _source->document.load(&_source->buffer);
    _settle();
}

DocumentPages::~DocumentPages()
{
    // The document reports its closing while it goes.
    QObject::disconnect(&_source->document, nullptr, this, nullptr);
    // A tile being drawn is dropped by the render thread when it is done.
    TileRenderer::instance().release(std::move(_source));
}

void DocumentPages::onSettled(std::function<void(Status)> handler)
{
    _handler = std::move(handler);
    if (_status != Status::loading && _handler)
        _handler(_status);
}

void DocumentPages::_settle()
{
    if (_status != Status::loading)
        return;
    QPdfDocument &document = _source->document;
    const QPdfDocument::Status status = document.status();
    if (status == QPdfDocument::Status::Ready) {
        for (int page = 0; page < document.pageCount(); ++page)
            _points.append(document.pagePointSize(page));
        QObject::disconnect(&document, nullptr, this, nullptr);
        TileRenderer::instance().adopt(_source);
        _status = Status::ready;
        _layout();
    } else if (status == QPdfDocument::Status::Error) {
        _status = Status::failed;
    } else {
        return;
    }
    if (_handler)
        _handler(_status);
}

int DocumentPages::_fittedWidth() const
{
    return std::max(1, viewport()->width() - 2 * kMargin);
}

double DocumentPages::maxZoom() const
{
    return guide_check::kMaxZoom;
}

void DocumentPages::setZoom(double factor)
{
    const double zoom = std::clamp(factor, guide_check::kMinZoom, maxZoom());
    if (zoom == _zoom)
        return;
    // The same point of the document stays at the top of the view.
    const double along = verticalScrollBar()->maximum() > 0
                             ? double(verticalScrollBar()->value()) / verticalScrollBar()->maximum()
                             : 0.0;
    _zoom = zoom;
    _layout();
    verticalScrollBar()->setValue(int(std::lround(along * verticalScrollBar()->maximum())));
}

QSize DocumentPages::pageSize(int page) const
{
    if (page < 0 || page >= _tops.size())
        return {};
    return {_pageWidth, _heights[page]};
}

PdfPages::Tiles DocumentPages::tiles() const
{
    return {int(_tiles.size()), _bound, _missing, int(_asked.size()), _rendered, _discarded};
}

void DocumentPages::_layout()
{
    const qreal ratio = devicePixelRatioF();
    const int width = std::max(1, int(_fittedWidth() * _zoom));
    if (width != _pageWidth || ratio != _ratio) {
        // Tiles of another size are of no use; those asked and not drawn yet are dropped, and
        // answers still on their way are not kept.
        ++_generation;
        _tiles.clear();
        _asked.clear();
        TileRenderer::instance().want(_source, {});
    }
    _pageWidth = width;
    _ratio = ratio;
    _tops.clear();
    _heights.clear();
    int y = kMargin;
    for (const QSizeF &points : _points) {
        const int height = std::max(1, int(_pageWidth * points.height() / points.width()));
        _tops.append(y);
        _heights.append(height);
        y += height + kSpacing;
    }
    const QSize document(_pageWidth + 2 * kMargin, _points.isEmpty() ? 0 : y - kSpacing + kMargin);
    verticalScrollBar()->setRange(0, std::max(0, document.height() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, document.width() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
    viewport()->update();
}

bool DocumentPages::event(QEvent *event)
{
    // Moved to a screen of another device pixel ratio: drawn again at that ratio.
    const bool screenChanged = event->type() == QEvent::ScreenChangeInternal
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
                               || event->type() == QEvent::DevicePixelRatioChange
#endif
        ;
    if (screenChanged && _status == Status::ready)
        _layout();
    return QAbstractScrollArea::event(event);
}

void DocumentPages::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (_status == Status::ready)
        _layout();
}

void DocumentPages::scrollContentsBy(int, int)
{
    viewport()->update();
}

void DocumentPages::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    if (_status != Status::ready)
        return;
    // A ratio change that came without an event of its own.
    if (devicePixelRatioF() != _ratio)
        _layout();
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Drawn in the device pixels the painter paints on, from the view's origin there rounded
    // to a whole pixel once: at a fractional ratio that origin may fall between two pixels,
    // wherever the view lies in its window or when it is drawn alone, and every tile still
    // lies on whole pixels and meets its neighbours without a seam or an overlap.
    const QTransform device = painter.deviceTransform();
    const QPointF at(device.dx(), device.dy());
    const QPointF whole(std::round(at.x()), std::round(at.y()));
    const QPointF shift((at.x() - whole.x()) / device.m11(), (at.y() - whole.y()) / device.m22());
    const QTransform toDevice = QTransform::fromTranslate(shift.x(), shift.y()) * QTransform::fromScale(_ratio, _ratio);
    painter.setWorldTransform(toDevice.inverted());
    // The whole view counts as shown, whatever part of it is painted now.
    const QRect visible = toDevice.mapRect(QRectF(viewport()->rect())).toAlignedRect();
    const int left = std::max(kMargin, (viewport()->width() - _pageWidth) / 2);
    _shown.clear();
    std::vector<TileJob> missing;
    QSet<quint64> wanted;
    for (int page = 0; page < _tops.size(); ++page) {
        const QPointF origin = toDevice.map(QPointF(left, _tops[page]) - QPointF(offset));
        const QRect placed(QPoint(qRound(origin.x()), qRound(origin.y())),
                           QSize(int(_pageWidth * _ratio), int(_heights[page] * _ratio)));
        if (placed.top() > visible.bottom())
            break;
        if (placed.intersects(visible))
            _drawPage(painter, page, placed, visible, missing, wanted);
    }
    _missing = int(wanted.size());
    _bound = int(_shown.size()) + std::max(kMinSpareTiles, int(_shown.size()) / 2);
    _trim();
    // A request replaces the one before: tiles no longer shown are not drawn.
    if (wanted != _asked) {
        _asked = wanted;
        TileRenderer::instance().want(_source, std::move(missing));
    }
}

// Draws the tiles held of `page`, placed at `placed` in device pixels, and asks for the others
// shown in one part: the bounds of the tiles missing, which may hold some that are held.
void DocumentPages::_drawPage(QPainter &painter, int page, const QRect &placed, const QRect &visible,
                              std::vector<TileJob> &missing, QSet<quint64> &wanted)
{
    painter.fillRect(placed, Qt::white);
    const QRect device(QPoint(), placed.size());
    const QRect shown = visible.translated(-placed.topLeft()).intersected(device);
    if (shown.isEmpty())
        return;
    QRect part;
    for (int row = shown.top() / kTile; row <= shown.bottom() / kTile; ++row) {
        for (int column = shown.left() / kTile; column <= shown.right() / kTile; ++column) {
            const quint64 key = _key(page, {column, row});
            _shown.insert(key);
            const auto found = _tiles.find(key);
            if (found != _tiles.end()) {
                found->used = ++_clock;
                // Placed pixel for pixel: a ratio set on the image would copy the drawing's pixels.
                painter.drawImage(placed.topLeft() + found->rect.topLeft(), found->image);
                continue;
            }
            part |= QRect(column * kTile, row * kTile, kTile, kTile).intersected(device);
            wanted.insert(key);
        }
    }
    if (!part.isEmpty())
        missing.push_back({_generation, page, device.size(), part});
}

void DocumentPages::_arrived(const TileJob &job, const QImage &image)
{
    ++_rendered;
    if (job.generation != _generation) {
        ++_discarded;
        return;
    }
    auto drawing = std::make_shared<Drawing>();
    drawing->image = image;
    drawing->pixels = qint64(job.clip.width()) * job.clip.height();
    const bool whole = image.size() == job.clip.size();
    const QRect clip = job.clip;
    for (int row = clip.top() / kTile; row <= clip.bottom() / kTile; ++row) {
        for (int column = clip.left() / kTile; column <= clip.right() / kTile; ++column) {
            const quint64 key = _key(job.page, {column, row});
            _asked.remove(key);
            if (_tiles.contains(key))
                continue;
            const QRect rect = QRect(column * kTile, row * kTile, kTile, kTile).intersected(clip);
            QImage part;
            if (whole) {
                // A view of the drawing's pixels that keeps the drawing while it lives.
                const QImage &from = drawing->image;
                const uchar *bits = from.constBits() + qsizetype(rect.top() - clip.top()) * from.bytesPerLine()
                                    + qsizetype(rect.left() - clip.left()) * (from.depth() / 8);
                part = QImage(bits, rect.width(), rect.height(), from.bytesPerLine(), from.format(),
                              [](void *kept) { delete static_cast<std::shared_ptr<Drawing> *>(kept); },
                              new std::shared_ptr<Drawing>(drawing));
                drawing->held += qint64(rect.width()) * rect.height();
            }
            _tiles.insert(key, Tile{rect, std::move(part), ++_clock, whole ? drawing : nullptr});
        }
    }
    drawing.reset();
    _trim();
    viewport()->update();
}

// Keeps at most `_bound` tiles, never one shown: those drawn longest ago go first.
void DocumentPages::_trim()
{
    while (_tiles.size() > _bound) {
        auto oldest = _tiles.end();
        for (auto it = _tiles.begin(); it != _tiles.end(); ++it) {
            if (!_shown.contains(it.key()) && (oldest == _tiles.end() || it->used < oldest->used))
                oldest = it;
        }
        if (oldest == _tiles.end())
            break;
        _drop(oldest);
    }
    // A drawing less than half shown by the tiles it holds gives way to copies of them: what
    // drawings keep is at most twice what the tiles show.
    QSet<const Drawing *> sparse;
    for (const Tile &tile : std::as_const(_tiles)) {
        if (tile.drawing && tile.drawing->held * 2 < tile.drawing->pixels)
            sparse.insert(tile.drawing.get());
    }
    if (sparse.isEmpty())
        return;
    for (Tile &tile : _tiles) {
        if (tile.drawing && sparse.contains(tile.drawing.get())) {
            tile.image = tile.image.copy();
            tile.drawing.reset();
        }
    }
}

void DocumentPages::_drop(QHash<quint64, Tile>::iterator tile)
{
    if (tile->drawing)
        tile->drawing->held -= qint64(tile->rect.width()) * tile->rect.height();
    _tiles.erase(tile);
}

} // namespace qorb::media
