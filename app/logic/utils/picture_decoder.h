#pragma once

// Usage:
//   const QImage shown = PictureDecoder::decode(bytes, QSize(160, 160));   // null: placeholder
//   PictureDecoder::cache().insert(key, shown);
// Pictures from the backend decoded at the size they are shown: the header's size is read first,
// the decoder is asked for no more than covers `box` (QImageReader::setScaledSize), and a picture
// whose decoding would hold more than a fixed pixel count at once is refused. Decoded pictures are
// shared through one cache with one memory budget.

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

class PictureDecoder {
public:
    // Pixels the decoder may hold at once: JPEG scales while decoding (by 1/2, 1/4 or 1/8), the
    // other formats decode whole before scaling.
    static constexpr qint64 kMaxDecodingPixels = 4096 * 4096;
    // Largest box a caller may ask for.
    static constexpr int kMaxSide = 2048;
    // The box when the caller does not know its size: the largest picture the backend's
    // image fields hold, at twice the density.
    static constexpr QSize kDefaultBox{1024, 1024};
    // One budget for decoded pictures: the shared cache, and the list rows' own thumbnails.
    static constexpr qint64 kPictureBudgetBytes = 64 * 1024 * 1024;
    static constexpr qint64 kListThumbnailBudgetBytes = 8 * 1024 * 1024;
    static constexpr qint64 kCacheBudgetBytes = kPictureBudgetBytes - kListThumbnailBudgetBytes;

    // The picture decoded at no more than covers `box` (orientation applied); a null image
    // when the bytes are no picture or their header claims more than the bound allows.
    static QImage decode(const QByteArray &bytes, QSize box = kDefaultBox);

    // Scaled pictures by key; cost in KiB.
    static QCache<QString, QImage> &cache();
    static void insert(const QString &key, const QImage &image);
};
