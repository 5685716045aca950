#include "logic/utils/picture_decoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPictureDecoder, "qorb.picture_decoder")

namespace {

// What the JPEG decoder divides each side by for a target: 1, 2, 4 or 8.
int jpegDivisor(QSize full, QSize target)
{
    const int ratio = std::min(full.width() / std::max(1, target.width()), full.height() / std::max(1, target.height()));
    return ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
}

// The format named by the picture's first bytes, or empty. A named format lets the reader
// load that one decoder instead of asking every installed one whether it can read.
QByteArray formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

} // namespace

QImage PictureDecoder::decode(const QByteArray &bytes, QSize box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = formatOf(bytes);
    QImageReader reader(&buffer, format);
    // Otherwise every installed decoder is loaded and asked whether it knows a named format
    // that is built in (PNG).
    reader.setAutoDetectImageFormat(format.isEmpty());
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        qCInfo(lcPictureDecoder) << "Picture refused: no size in its header";
        return {};
    }
    box = box.isValid() && !box.isEmpty() ? box.boundedTo(QSize(kMaxSide, kMaxSide)) : kDefaultBox;
    // The box applies to the picture as shown: a quarter turn swaps its sides.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        box.transpose();
    const QSize target = stored.scaled(box, Qt::KeepAspectRatioByExpanding).boundedTo(stored).expandedTo(QSize(1, 1));
    const bool jpeg = reader.format() == "jpeg";
    const qint64 divisor = jpeg ? jpegDivisor(stored, target) : 1;
    const qint64 held = qint64(stored.width()) * stored.height() / (divisor * divisor);
    if (held > kMaxDecodingPixels) {
        qCInfo(lcPictureDecoder) << "Picture refused:" << stored << "would be decoded at" << held << "pixels";
        return {};
    }
    if (target != stored)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        qCInfo(lcPictureDecoder).noquote() << "Picture not decoded:" << reader.errorString();
    return image;
}

QCache<QString, QImage> &PictureDecoder::cache()
{
    static QCache<QString, QImage> pictures(kCacheBudgetBytes / 1024);
    return pictures;
}

void PictureDecoder::insert(const QString &key, const QImage &image)
{
    cache().insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
}
