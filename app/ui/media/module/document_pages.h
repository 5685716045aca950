#pragma once

// The PDF pages of the media module: the pages one under the other, fitted to the view's
// width times the zoom, drawn by the render thread in one call for the visible part of each
// page that misses tiles, and cut into tiles that share that drawing's pixels. What the view
// holds is bounded by the tiles it shows: the whole page is never drawn, at any zoom, page
// size or device pixel ratio, and a drawing kept for few tiles is given up for copies of them.

#include "ui/media/media_module.h"
#include "ui/media/module/tile_renderer.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

#include <memory>

namespace qorb::media {

class DocumentPages final : public QAbstractScrollArea, public PdfPages {
public:
    // Tiles are squares of this many device pixels (smaller at a page's edges).
    static constexpr int kTile = kTileSide;
    // Tiles kept beyond those shown, at least.
    static constexpr int kMinSpareTiles = 16;

    DocumentPages(QByteArray bytes, QWidget *parent);
    ~DocumentPages() override;

    QWidget *widget() override { return this; }
    Status status() const override { return _status; }
    void onSettled(std::function<void(Status)> handler) override;
    int pageCount() const override { return int(_points.size()); }
    QImage renderPage(int page, QSize size) override { return _source->document.render(page, size); }
    double zoom() const override { return _zoom; }
    void setZoom(double factor) override;
    double maxZoom() const override;
    QSize pageSize(int page) const override;
    Tiles tiles() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // One render call's image, and how much of it tiles still show.
    struct Drawing {
        QImage image;
        qint64 pixels = 0;
        qint64 held = 0;
    };
    struct Tile {
        QRect rect; // in the page's device pixels
        QImage image;
        quint64 used = 0;
        // What `image` is part of; none once copied out.
        std::shared_ptr<Drawing> drawing;
    };

    void _settle();
    void _layout();
    int _fittedWidth() const;
    void _drawPage(QPainter &painter, int page, const QRect &placed, const QRect &visible,
                   std::vector<TileJob> &missing, QSet<quint64> &wanted);
    void _arrived(const TileJob &job, const QImage &image);
    void _trim();
    void _drop(QHash<quint64, Tile>::iterator tile);
    static quint64 _key(int page, QPoint tile) { return (quint64(quint32(page)) << 40) ^ (quint64(tile.x()) << 20) ^ quint64(tile.y()); }

    Status _status = Status::loading;
    std::function<void(Status)> _handler;
    double _zoom = 1.0;
    QList<QSizeF> _points;
    // Layout in logical pixels at `_ratio`; `_generation` changes with the drawn size.
    int _pageWidth = 0;
    qreal _ratio = 0;
    QList<int> _tops;
    QList<int> _heights;
    quint64 _generation = 0;
    quint64 _clock = 0;
    QHash<quint64, Tile> _tiles;
    // Tiles shown at the last paint, and the most kept.
    QSet<quint64> _shown;
    int _bound = kMinSpareTiles;
    int _missing = 0;
    // Tiles of this generation asked of the render thread and not yet back.
    QSet<quint64> _asked;
    // Render calls that came back, and of these the ones of an earlier generation.
    quint64 _rendered = 0;
    quint64 _discarded = 0;
    std::shared_ptr<TileSource> _source;
};

} // namespace qorb::media
