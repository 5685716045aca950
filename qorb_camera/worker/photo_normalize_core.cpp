/*
 * Turns one request into either a JPEG or a failure kind. Size limits are tested on the declared
 * size, before pixels are decoded, and again on the decoded image. The image is then flattened and
 * encoded in memory, and the source's EXIF data is put back before the output size is tested.
 */
#include "qorb_camera/worker/photo_normalize_core.h"

#include "qorb_camera/worker/exif_carryover.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace qorb::camera::worker {

namespace {

Reply failed(ImportFailure kind)
{
    return Reply{kind, {}};
}

// Widened to 64 bits before multiplying: 50000 x 50000 is 2,500,000,000, more than an int holds. A
// size equal to a limit passes.
bool exceeds(QSize size, const Request &r)
{
    return std::uint64_t(size.width()) > r.maxWidth || std::uint64_t(size.height()) > r.maxHeight
        || std::uint64_t(size.width()) * std::uint64_t(size.height()) > r.maxPixels;
}

// JPEG has no transparency: transparent parts become white rather than black.
QImage flattened(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is changed again.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    // The new image starts without a colour space, so the source's is copied for the writer.
    flat.setColorSpace(image.colorSpace());
    return flat;
}

} // namespace

Reply normalizeImage(const Request &request)
{
    QImageReader::setAllocationLimit(decoderAllocationLimitMiB);
    QBuffer source;
    source.setData(request.input);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && exceeds(declared, request))
        return failed(ImportFailure::resourceLimit);

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return failed(ImportFailure::normalizationFailed);
    // The header may not have declared a size, and a stored quarter turn swaps the sides: 4000 x
    // 3000 becomes 3000 x 4000.
    if (exceeds(image.size(), request))
        return failed(ImportFailure::resourceLimit);
    image = flattened(image);

    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(request.jpegQuality);
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false);
    if (!writer.write(image))
        return failed(ImportFailure::normalizationFailed);
    output.close();
    // The decoded pixels are upright: the rest of the photo's EXIF data goes along without the orientation.
    QByteArray jpeg = withExif(output.data(), withoutOrientation(jpegExif(request.input)));
    // Tested after the EXIF data is added, since that counts towards the limit too.
    if (jpeg.size() > request.maxOutputBytes)
        return failed(ImportFailure::resourceLimit);
    return Reply{std::nullopt, std::move(jpeg)};
}

} // namespace qorb::camera::worker
