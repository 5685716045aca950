/*
 * Draws the frame common to the rows and leaves the rest to two hooks: pictureOf supplies the
 * base64 text and paintRow draws the body. paint gets its picture through thumbnail, which decodes
 * on a miss and otherwise answers from one static cache. As that cache is shared, clearThumbnails
 * empties it for every delegate at once.
 */
#include "ui/widgets/paged_list/list_row_delegate.h"

#include "logic/utils/image_utils.h"
#include "logic/utils/picture_decoder.h"
#include "ui/theme/app_theme.h"

#include <QAbstractItemView>
#include <QCache>
#include <QPainter>
#include <QPainterPath>

namespace {

struct Thumbnail {
    // Held so that the text's address, part of the key, stays its own while cached.
    QString source;
    QImage image;
};

// Scaled row pictures, looked up by the text's address on every paint; their budget is part of
// the picture cache's.
QCache<QString, Thumbnail> &thumbnails()
{
    // Costs are counted in KiB, here and in thumbnail's insert: a 160x160 picture at 4 bytes a
    // pixel costs 100.
    static QCache<QString, Thumbnail> cache(PictureDecoder::kListThumbnailBudgetBytes / 1024);
    return cache;
}

// Fills `size` and lets the longer side overflow: 200x100 into 80x80 gives 160x80. paint centres
// the result and its circular clip cuts off the surplus.
QImage covering(const QImage &image, QSize size)
{
    if (image.isNull() || image.size() == size)
        return image;
    return image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

// Empty text, bad base64 and a failed decode all end in the placeholder, scaled like a real
// picture.
QImage decode(const QString &base64, QSize size)
{
    const auto bytes = base64.isEmpty() ? std::nullopt : ImageUtils::getImageBytesOrNull(base64);
    const QImage image = bytes ? PictureDecoder::decode(*bytes, size) : QImage();
    return covering(image.isNull() ? ImageUtils::placeholder() : image, size);
}

} // namespace

ListRowDelegate::ListRowDelegate(int bodyHeight, QObject *parent) : QStyledItemDelegate(parent), _bodyHeight(bodyHeight)
{
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {400, _bodyHeight + kDividerBand};
}

void ListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    const auto &t = AppTheme::tokens();
    const int row = index.row();
    p.save();
    p.translate(option.rect.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect body(0, 0, option.rect.width(), _bodyHeight);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        p.fillRect(body, t.surfaceMuted);

    const QRectF circle(20, (_bodyHeight - kPictureSize) / 2.0, kPictureSize, kPictureSize);
    // The picture is fetched in device pixels and divided back when drawn: at ratio 2 it is
    // 160x160 pixels over 80x80 logical ones.
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QImage image = thumbnail(pictureOf(row), (circle.size() * ratio).toSize());
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    if (!image.isNull()) {
        const QSizeF s = QSizeF(image.size()) / ratio;
        p.drawImage(QRectF(circle.center().x() - s.width() / 2, circle.center().y() - s.height() / 2, s.width(),
                           s.height()),
                    image);
    }
    p.restore();
    p.setPen(QPen(t.divider, 1));
    p.drawEllipse(circle);

    // Keeps the pen, font or clip a subclass sets from leaking into the divider and later rows.
    p.save();
    paintRow(p, body, row);
    p.restore();

    if (row + 1 < index.model()->rowCount())
        p.fillRect(QRect(0, _bodyHeight + kDividerBand / 2, option.rect.width(), 1), t.divider);
    p.restore();
}

void ListRowDelegate::paintTitle(QPainter &p, int top, int width, const QString &title)
{
    p.setPen(AppTheme::tokens().text);
    p.setFont(AppTheme::font(17, QFont::Bold));
    p.drawText(QRect(kTextLeft, top, width, 26), Qt::AlignLeft | Qt::AlignBottom,
               QFontMetrics(p.font()).elidedText(title, Qt::ElideRight, width));
}

QImage ListRowDelegate::thumbnail(const QString &base64, QSize size)
{
    // The address stands in for the text so that a paint needn't hash a whole picture. Equal texts
    // in separate buffers therefore get separate entries, as do different sizes.
    const QString key = base64.isEmpty()
        ? QStringLiteral("placeholder:%1x%2").arg(size.width()).arg(size.height())
        : QStringLiteral("%1:%2:%3x%4")
              .arg(quintptr(base64.constData()))
              .arg(base64.size())
              .arg(size.width())
              .arg(size.height());
    if (const Thumbnail *hit = thumbnails().object(key))
        return hit->image;
    auto *entry = new Thumbnail{base64, decode(base64, size)};
    // Copied before the insert, because QCache deletes an entry at once if it costs more than the
    // whole budget.
    const QImage image = entry->image;
    thumbnails().insert(key, entry, std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void ListRowDelegate::clearThumbnails()
{
    thumbnails().clear();
}
