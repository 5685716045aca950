#pragma once

// The PDF pages of the media module: the pages one under the other, fitted to the view's
// width times the zoom, drawn in tiles of the visible part by a render thread. Memory stays
// bounded at any zoom and page size: only tiles are drawn, and a bounded number is kept.

#include "ui/media/media_module.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPdfDocument>
#include <QPdfPageRenderer>
#include <QSet>

namespace qorb::media {

class DocumentPages final : public QAbstractScrollArea, public PdfPages {
public:
    // Tiles are squares of this many device pixels (smaller at a page's edges).
    static constexpr int kTile = 256;
    // Tiles kept drawn, and asked of the render thread at once.
    static constexpr int kKeptTiles = 160;
    static constexpr int kTilesInFlight = 12;

    DocumentPages(QByteArray bytes, QWidget *parent);
    ~DocumentPages() override;

    QWidget *widget() override { return this; }
    Status status() const override { return _status; }
    void onSettled(std::function<void(Status)> handler) override;
    int pageCount() const override { return _document.pageCount(); }
    QImage renderPage(int page, QSize size) override { return _document.render(page, size); }
    double zoom() const override { return _zoom; }
    void setZoom(double factor) override;
    double maxZoom() const override;
    void setMaxPageWidth(int devicePixels) override;
    QSize pageSize(int page) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Tile {
        int page = 0;
        QRect rect; // in the page's device pixels
        QImage image;
        quint64 used = 0;
    };

    void _settle();
    void _layout();
    int _fittedWidth() const;
    int _widest() const;
    void _drawPage(QPainter &painter, int page, const QRect &placed, const QRect &visible);
    void _rendered(int page, const QImage &image, const QPdfDocumentRenderOptions &options, quint64 requestId);
    static quint64 _key(int page, QPoint tile) { return (quint64(quint32(page)) << 40) ^ (quint64(tile.x()) << 20) ^ quint64(tile.y()); }

    Status _status = Status::loading;
    std::function<void(Status)> _handler;
    double _zoom = 1.0;
    int _maxPageWidth = 0;
    QList<QSizeF> _points;
    // Layout in logical pixels; `_generation` changes with the drawn size.
    int _pageWidth = 0;
    QList<int> _tops;
    QList<int> _heights;
    QSize _drawnDevice;
    quint64 _generation = 0;
    quint64 _clock = 0;
    QHash<quint64, Tile> _tiles;
    // Requests in flight: their tile key and the generation they were asked for.
    QHash<quint64, std::pair<quint64, quint64>> _requests;
    QSet<quint64> _asked;
    // The document goes after the renderer (which draws from it on its thread), and before
    // the buffer it reads from.
    QBuffer _buffer;
    QPdfDocument _document;
    QPdfPageRenderer _renderer;
};

} // namespace qorb::media
