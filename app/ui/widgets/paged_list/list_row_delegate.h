#pragma once

// Usage:
//   class OrderRowDelegate : public ListRowDelegate {
//   public:
//       OrderRowDelegate() : ListRowDelegate(100) {}
//   protected:
//       void paintRow(QPainter &p, const QRect &body, int row) const override;
//       QString pictureOf(int row) const override;
//   };
// Paints a list row as the list screens show it: the row's body (shaded while hovered or
// current with the focus) with its leading 80×80 circular picture, then a divider below
// unless it is the last row. Pictures are base64 text decoded once at the size they are
// shown and kept in a cache shared by every list within a fixed memory budget.

#include <QImage>
#include <QStyledItemDelegate>

class ListRowDelegate : public QStyledItemDelegate {
public:
    // Height of the band under each body that holds the divider.
    static constexpr int kDividerBand = 10;
    static constexpr int kPictureSize = 80;
    // Where the texts beside the picture start.
    static constexpr int kTextLeft = 120;

    explicit ListRowDelegate(int bodyHeight, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The picture of `base64` covering `size` device pixels: the placeholder when it is
    // empty, malformed or too large to decode.
    static QImage thumbnail(const QString &base64, QSize size);
    static void clearThumbnails();

protected:
    // Paints the body of `row` (0, 0 is the body's top left) after its base.
    virtual void paintRow(QPainter &p, const QRect &body, int row) const = 0;
    // The base64 picture of `row`; empty shows the placeholder.
    virtual QString pictureOf(int row) const = 0;
    // The row's bold title, 26 high from `top`, cut to `width` with an ellipsis.
    static void paintTitle(QPainter &p, int top, int width, const QString &title);

private:
    int _bodyHeight;
};
