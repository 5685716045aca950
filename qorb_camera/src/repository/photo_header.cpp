/*
 * Reads the dimensions of a PNG or JPEG straight from its bytes and checks them against the import
 * limits. The leading bytes choose the format, then that format's structure is walked with each
 * length checked before it is used. Failures leave as exceptions, so a returned size has passed
 * the checks made up to that point.
 */
#include "qorb_camera/src/repository/photo_header.h"

namespace qorb::camera {

namespace {

// Big-endian. The cast to an unsigned byte comes first, since a signed char 0x89 would widen to
// 0xFFFFFF89. The caller must ensure that at + 3 is inside the data.
std::uint32_t uint32At(QByteArrayView b, qsizetype at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16)
        | (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::uint32_t uint16At(QByteArrayView b, qsizetype at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint32_t(std::uint8_t(b[at + 1]));
}

bool isPng(QByteArrayView b)
{
    static const char signature[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    return b.size() >= 8 && b.first(8) == QByteArrayView(signature, 8);
}

bool isJpeg(QByteArrayView b)
{
    return b.size() >= 2 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8;
}

[[noreturn]] void fail(ImportFailure kind)
{
    throw PhotoImportException(kind);
}

ImageDimensions pngDimensions(QByteArrayView b)
{
    // An empty IEND chunk's type and checksum must end the file.
    static const char iend[] = {'I', 'E', 'N', 'D', '\xae', 'B', '`', '\x82'};
    // 24 bytes cover the signature (8), the first chunk's length and type (4 + 4), and width and
    // height (4 + 4).
    if (b.size() < 24 || b.sliced(12, 4) != QByteArrayView("IHDR") || !b.endsWith(QByteArrayView(iend, 8)))
        fail(ImportFailure::truncatedInput);
    // Each chunk (length, type, data, checksum) fits in what is left, and IEND ends the file:
    // a decoder trusts a length and allocates it before reading.
    qsizetype at = 8;
    for (;;) {
        if (b.size() - at < 12)
            fail(ImportFailure::truncatedInput);
        const std::uint64_t length = uint32At(b, at);
        // Compared with the space left instead of added to the position, so a huge length cannot
        // overflow. The test above keeps the subtraction from going negative.
        if (length > std::uint64_t(b.size() - at - 12))
            fail(ImportFailure::truncatedInput);
        const bool end = b.sliced(at + 4, 4) == QByteArrayView("IEND");
        // An IHDR chunk with 13 data bytes moves the position from 8 to 33.
        at += 12 + qsizetype(length);
        if (end)
            break;
    }
    if (at != b.size())
        fail(ImportFailure::truncatedInput);
    return {uint32At(b, 16), uint32At(b, 20)};
}

ImageDimensions jpegDimensions(QByteArrayView b)
{
    const qsizetype n = b.size();
    if (n < 4 || std::uint8_t(b[n - 2]) != 0xFF || std::uint8_t(b[n - 1]) != 0xD9)
        fail(ImportFailure::truncatedInput);
    qsizetype at = 2;
    // The width's last byte lies at offset 8 from the marker, so this bound covers the reads
    // below.
    while (at + 9 < n) {
        if (std::uint8_t(b[at]) != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = std::uint8_t(b[at + 1]);
        const qsizetype length = uint16At(b, at + 2);
        // The length counts its own two bytes, so less than 2 is invalid; a length of 16 moves the
        // position on by 18.
        if (length < 2 || at + 2 + length > n)
            fail(ImportFailure::truncatedInput);
        // These markers open a frame header, where one precision byte follows the length, then the
        // height, then the width.
        if (marker >= 0xC0 && marker <= 0xC3)
            return {uint16At(b, at + 7), uint16At(b, at + 5)};
        at += 2 + length;
    }
    fail(ImportFailure::truncatedInput);
}

} // namespace

ImageDimensions imageDimensions(QByteArrayView bytes)
{
    if (isPng(bytes))
        return pngDimensions(bytes);
    if (isJpeg(bytes))
        return jpegDimensions(bytes);
    fail(ImportFailure::invalidFormat);
}

ImageDimensions validatePhotoHeader(QByteArrayView bytes, const ImportResourcePolicy &policy)
{
    const ImageDimensions d = imageDimensions(bytes);
    if (d.width == 0 || d.height == 0)
        fail(ImportFailure::invalidFormat);
    // The product is formed in 64 bits. 8000 by 6000 passes both default side limits but has
    // 48,000,000 pixels, over the 40,000,000 allowed.
    if (d.width > policy.maxWidth || d.height > policy.maxHeight
        || std::uint64_t(d.width) * d.height > policy.maxPixels)
        fail(ImportFailure::resourceLimit);
    return d;
}

} // namespace qorb::camera
