#include "ui/media/module/document_pages.h"

#include "ui/media/guide_check_limits.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qorb::media {

namespace {
constexpr int kMargin = 6;
constexpr int kSpacing = 6;
} // namespace

DocumentPages::DocumentPages(QByteArray bytes, QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Fitted to a width that does not change when the document grows past the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    _renderer.setRenderMode(QPdfPageRenderer::RenderMode::MultiThreaded);
    QObject::connect(&_renderer, &QPdfPageRenderer::pageRendered, this,
                     [this](int page, QSize, const QImage &image, QPdfDocumentRenderOptions options, quint64 id) {
                         _rendered(page, image, options, id);
                     });
    _buffer.setData(std::move(bytes));
    _buffer.open(QIODevice::ReadOnly);
    QObject::connect(&_document, &QPdfDocument::statusChanged, this, [this] { _settle(); });
    _document.load(&_buffer);
    _settle();
}

DocumentPages::~DocumentPages()
{
    // The document reports its closing while it goes.
    QObject::disconnect(&_document, nullptr, this, nullptr);
    QObject::disconnect(&_renderer, nullptr, this, nullptr);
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
    const QPdfDocument::Status status = _document.status();
    if (status == QPdfDocument::Status::Ready) {
        for (int page = 0; page < _document.pageCount(); ++page)
            _points.append(_document.pagePointSize(page));
        _renderer.setDocument(&_document);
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

// The widest a page may be drawn now, in device pixels.
int DocumentPages::_widest() const
{
    int widest = int(_fittedWidth() * devicePixelRatioF() * guide_check::kMaxZoom);
    for (const QSizeF &points : _points)
        widest = std::min(widest, guide_check::pixelBoundWidth(points));
    return _maxPageWidth > 0 ? std::min(widest, _maxPageWidth) : widest;
}

double DocumentPages::maxZoom() const
{
    return std::max(guide_check::kMinZoom, _widest() / (_fittedWidth() * devicePixelRatioF()));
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

void DocumentPages::setMaxPageWidth(int devicePixels)
{
    _maxPageWidth = std::max(1, devicePixels);
    _zoom = std::clamp(_zoom, guide_check::kMinZoom, maxZoom());
    _layout();
}

QSize DocumentPages::pageSize(int page) const
{
    if (page < 0 || page >= _tops.size())
        return {};
    return {_pageWidth, _heights[page]};
}

void DocumentPages::_layout()
{
    const qreal ratio = devicePixelRatioF();
    const double width = std::min(_fittedWidth() * _zoom, _widest() / ratio);
    _pageWidth = std::max(1, int(width));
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
    const QSize drawn(int(_pageWidth * ratio), int(y * ratio));
    if (drawn != _drawnDevice) {
        // Tiles of another size are of no use; answers still on their way are dropped.
        _drawnDevice = drawn;
        ++_generation;
        _tiles.clear();
        _asked.clear();
    }
    viewport()->update();
}

void DocumentPages::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (_status == Status::ready) {
        _zoom = std::clamp(_zoom, guide_check::kMinZoom, maxZoom());
        _layout();
    }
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
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect visible = event->rect().translated(offset);
    const int left = std::max(kMargin, (viewport()->width() - _pageWidth) / 2);
    for (int page = 0; page < _tops.size(); ++page) {
        const QRect placed(left, _tops[page], _pageWidth, _heights[page]);
        if (placed.top() > visible.bottom())
            break;
        if (placed.intersects(visible))
            _drawPage(painter, page, placed.translated(-offset), visible.translated(-offset));
    }
}

void DocumentPages::_drawPage(QPainter &painter, int page, const QRect &placed, const QRect &visible)
{
    painter.fillRect(placed, Qt::white);
    const qreal ratio = devicePixelRatioF();
    const QSize device(int(placed.width() * ratio), int(placed.height() * ratio));
    const QRect wanted = QRectF(QPointF(visible.intersected(placed).topLeft() - placed.topLeft()) * ratio,
                                QSizeF(visible.intersected(placed).size()) * ratio)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(), device));
    if (wanted.isEmpty())
        return;
    QPdfDocumentRenderOptions options;
    options.setScaledSize(device);
    for (int row = wanted.top() / kTile; row <= wanted.bottom() / kTile; ++row) {
        for (int column = wanted.left() / kTile; column <= wanted.right() / kTile; ++column) {
            const quint64 key = _key(page, {column, row});
            const auto found = _tiles.find(key);
            if (found != _tiles.end()) {
                found->used = ++_clock;
                painter.drawImage(QPointF(placed.topLeft()) + QPointF(found->rect.topLeft()) / ratio, found->image);
                continue;
            }
            if (_asked.contains(key) || _requests.size() >= kTilesInFlight)
                continue;
            const QRect tile = QRect(column * kTile, row * kTile, kTile, kTile).intersected(QRect(QPoint(), device));
            options.setScaledClipRect(tile);
            const quint64 id = _renderer.requestPage(page, tile.size(), options);
            _requests.insert(id, {key, _generation});
            _asked.insert(key);
        }
    }
}

void DocumentPages::_rendered(int page, const QImage &image, const QPdfDocumentRenderOptions &options, quint64 requestId)
{
    const auto request = _requests.take(requestId);
    if (request.second != _generation) {
        viewport()->update();
        return;
    }
    _asked.remove(request.first);
    if (_tiles.size() >= kKeptTiles) {
        // The tile drawn longest ago goes.
        auto oldest = std::min_element(_tiles.begin(), _tiles.end(),
                                       [](const Tile &a, const Tile &b) { return a.used < b.used; });
        _tiles.erase(oldest);
    }
    QImage drawn = image;
    drawn.setDevicePixelRatio(devicePixelRatioF());
    _tiles.insert(request.first, Tile{page, options.scaledClipRect(), std::move(drawn), ++_clock});
    viewport()->update();
}

} // namespace qorb::media
