/*
 * Encodes pictures in memory with Qt's own writers and checks the size that PictureDecoder gives
 * back, or an empty image for a refusal, along with how far the peak memory of the process rises
 * during the decode. The second test goes in through ImageUtils with Base64 text and looks at what
 * the decoder's cache serves and holds, so it empties that cache first.
 */
#include "logic/utils/image_utils.h"
#include "logic/utils/picture_decoder.h"

#include "peak_memory.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

QByteArray encoded(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A PNG header claiming `width` x `height` over one empty data chunk.
QByteArray claimedPng(quint32 width, quint32 height)
{
    QByteArray png = encoded(QSize(1, 1), "png");
    for (int i = 0; i < 4; ++i) {
        // The size fields of a PNG header lie at bytes 16 and 20, high byte first: 100,000 is
        // 0x000186A0, so the loop writes 00 01 86 A0. The pixel data stays that of a 1 x 1
        // picture.
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    return png;
}

} // namespace

// Pictures are decoded to cover the box they are shown in; one whose decoding would hold more
// than the bound is refused without being decoded, whatever its file size.
TEST(PictureDecoder, DecodesAtTheShownSizeWithinTheBound)
{
    // The bounds below rest on this reading, so the test stops here if the peak cannot be read.
    ASSERT_GT(procStatusBytes("VmHWM"), 0);
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize box;
        QSize decoded; // empty: refused
        qint64 bound;  // growth of the peak while decoding
    } cases[] = {
        {"small picture in a larger box: as it is", encoded({300, 200}, "png"), {1024, 1024}, {300, 200}, 8 << 20},
        {"landscape covering a list row's circle", encoded({300, 200}, "png"), {160, 160}, {240, 160}, 8 << 20},
        {"5,600 x 5,600 JPEG: scaled while decoding", encoded({5600, 5600}, "jpeg"), {160, 160}, {160, 160}, 24 << 20},
        {"5,600 x 5,600 PNG (about 120 KB): refused", encoded({5600, 5600}, "png"), {160, 160}, {}, 4 << 20},
        {"header claiming 100,000 x 100,000", claimedPng(100'000, 100'000), {160, 160}, {}, 4 << 20},
        {"box larger than the largest side allowed", encoded({3000, 3000}, "jpeg"), {9000, 9000}, {2048, 2048}, 64 << 20},
        {"not a picture", QByteArray("\x89PNG\r\n\x1a\nrubbish"), {160, 160}, {}, 4 << 20},
        {"WebP", encoded({300, 200}, "webp"), {1024, 1024}, {300, 200}, 8 << 20},
        {"BMP, a format not told by its first bytes", encoded({300, 200}, "bmp"), {1024, 1024}, {300, 200}, 8 << 20},
        {"JPEG bytes after a PNG signature", QByteArray("\x89PNG\r\n\x1a\n") + encoded({300, 200}, "jpeg"), {160, 160},
         {}, 4 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PeakMemory peak;
        const QImage image = PictureDecoder::decode(c.bytes, c.box);
        EXPECT_LT(peak.growth(), c.bound) << "peak grew by " << peak.growth() / 1024 / 1024 << " MiB";
        // A null QImage has the size 0 x 0, whereas `{}` in a case is QSize's invalid -1 x -1,
        // hence the translation.
        EXPECT_EQ(image.size(), c.decoded.isValid() ? c.decoded : QSize(0, 0));
    }
}

// Base64 pictures of the backend's records share the cache and show the placeholder when refused.
TEST(PictureDecoder, RecordPicturesGoThroughTheCache)
{
    PictureDecoder::cache().clear();
    const QString large = QString::fromLatin1(encoded({5600, 5600}, "png").toBase64());
    EXPECT_EQ(ImageUtils::getImageOrGeneric(large, {160, 160}), ImageUtils::placeholder());
    EXPECT_TRUE(ImageUtils::getImageOrNull(large, {160, 160}).isNull());

    const QString small = QString::fromLatin1(encoded({512, 512}, "png").toBase64());
    const QImage row = ImageUtils::getImageOrGeneric(small, {160, 160});
    EXPECT_EQ(row.size(), QSize(160, 160));
    EXPECT_EQ(ImageUtils::getImageOrGeneric(small, {160, 160}).constBits(), row.constBits()) << "served from the cache";
    // The same text was just served at 160 x 160, so the cache has to tell requests apart by box
    // as well as by picture.
    EXPECT_EQ(ImageUtils::getImageOrGeneric(small).size(), QSize(512, 512));
    // The budget is divided by 1024 because the cache counts its cost in KiB.
    EXPECT_LE(PictureDecoder::cache().totalCost(), PictureDecoder::kCacheBudgetBytes / 1024);
}
