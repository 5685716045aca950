/*
 * Checks the rules that judge a photo from its bytes without decoding pixels: a known format, a
 * complete structure, and a width, height and pixel count within the default policy. The inputs
 * are encoded by Qt or assembled by hand, so a few bytes can declare a huge size. headerOutcome
 * turns a thrown failure into a value, which lets one table hold accepted and refused inputs
 * alike.
 */
#include "camera_test_support.h"
#include "qorb_camera/src/repository/photo_header.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qorb::camera;
using namespace camera_test;

namespace {

// None means the header was accepted. An exception of another type is not caught here and fails
// the running test.
std::optional<ImportFailure> headerOutcome(const QByteArray &bytes)
{
    try {
        validatePhotoHeader(bytes, DefaultImportResourcePolicy);
        return std::nullopt;
    } catch (const PhotoImportException &e) {
        return e.kind();
    }
}

// A minimal JPEG skeleton: SOI, one segment, a frame marker with the size, EOI.
QByteArray jpegWithFrame(quint8 frameMarker, quint16 width, quint16 height)
{
    QByteArray j("\xFF\xD8", 2);
    // The segment length 0x0010 counts itself and the 14 bytes after it but not the marker, hence
    // 18 bytes in total.
    j.append(QByteArray("\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18));
    j.append(char(0xFF));
    j.append(char(frameMarker));
    // The length 0x0011 is 17: two length bytes, the precision, four size bytes and the ten filler
    // bytes below. Changing one part means changing the length too, or the end marker is no longer
    // where the segment ends.
    j.append(QByteArray("\0\x11\x08", 3));
    // Height comes before width, high byte first: 300 x 200 is written 00 C8 01 2C.
    j.append(char(height >> 8));
    j.append(char(height & 0xFF));
    j.append(char(width >> 8));
    j.append(char(width & 0xFF));
    j.append(QByteArray(10, '\x01'));
    j.append(QByteArray("\xFF\xD9", 2));
    return j;
}

TEST(PhotoHeader, SizeAndStructureRules)
{
    const QByteArray realJpeg = encoded(marked({40, 30}), "jpeg");
    const QByteArray realPng = encoded(marked({40, 30}), "png");
    // 12000 x 3333 is 39,996,000 pixels and passes, while one more row makes 40,008,000 and fails.
    // The IHDX row overwrites the chunk type at offset 12, after the 8-byte signature and the
    // 4-byte length.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<ImportFailure> expected;
    } cases[] = {
        {"real PNG", realPng, std::nullopt},
        {"real JPEG", realJpeg, std::nullopt},
        {"PNG 12000 x 3333 is at the pixel limit", pngHeader(12000, 3333), std::nullopt},
        {"PNG 12000 x 3334 is over the pixel limit", pngHeader(12000, 3334), ImportFailure::resourceLimit},
        {"PNG 12001 x 1 is too wide", pngHeader(12001, 1), ImportFailure::resourceLimit},
        {"small PNG declaring 20000 x 20000", pngHeader(20000, 20000), ImportFailure::resourceLimit},
        {"PNG of width 0", pngHeader(0, 10), ImportFailure::invalidFormat},
        {"PNG with a byte after IEND", realPng + QByteArray(1, '\0'), ImportFailure::truncatedInput},
        {"PNG cut short", realPng.left(realPng.size() - 20), ImportFailure::truncatedInput},
        {"PNG without IHDR", QByteArray(realPng).replace(12, 4, "IHDX"), ImportFailure::truncatedInput},
        {"PNG signature only", realPng.left(8), ImportFailure::truncatedInput},
        {"JPEG with bytes after FF D9", realJpeg + QByteArray("\0\0", 2), ImportFailure::truncatedInput},
        {"JPEG cut short", realJpeg.left(realJpeg.size() / 2), ImportFailure::truncatedInput},
        {"JPEG frame C2 counts", jpegWithFrame(0xC2, 300, 200), std::nullopt},
        {"JPEG whose only frame is C5", jpegWithFrame(0xC5, 300, 200), ImportFailure::truncatedInput},
        {"JPEG declaring 20000 x 20000", jpegWithFrame(0xC0, 20000, 20000), ImportFailure::resourceLimit},
        {"JPEG of height 0", jpegWithFrame(0xC0, 10, 0), ImportFailure::invalidFormat},
        {"JPEG segment running past the end", QByteArray("\xFF\xD8\xFF\xE0\xFF\xFF\0\0\0\0\0\0\xFF\xD9", 14),
         ImportFailure::truncatedInput},
        {"JPEG start only", QByteArray("\xFF\xD8", 2), ImportFailure::truncatedInput},
        {"GIF", QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14), ImportFailure::invalidFormat},
        {"empty", QByteArray(), ImportFailure::invalidFormat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headerOutcome(c.bytes), c.expected);
    }
}

TEST(PhotoHeader, ReadsDimensions)
{
    const ImageDimensions png = imageDimensions(pngHeader(12000, 3333));
    EXPECT_EQ(png.width, 12000u);
    EXPECT_EQ(png.height, 3333u);
    const ImageDimensions jpeg = imageDimensions(encoded(marked({40, 30}), "jpeg"));
    EXPECT_EQ(jpeg.width, 40u);
    EXPECT_EQ(jpeg.height, 30u);
}

} // namespace
