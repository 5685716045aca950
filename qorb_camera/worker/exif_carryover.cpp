/*
 * Moves EXIF data from one JPEG to another without its orientation. The three functions form a
 * chain: the first cuts the TIFF block out of the source, the second edits its first directory in
 * place, and the third wraps the result in a new segment. Empty data stands for failure or absence
 * all along the chain, and the last step then returns the JPEG as it was.
 */
#include "qorb_camera/worker/exif_carryover.h"

#include <cstdint>
#include <cstring>

namespace qorb::camera::worker {

namespace {

constexpr char exifHeader[] = {'E', 'x', 'i', 'f', '\0', '\0'};
constexpr std::uint16_t orientationTag = 0x0112;
// The 16-bit segment length counts its own two bytes: 65535 - 2 = 65533.
constexpr qsizetype maxSegmentPayload = 65533;

// The casts stop a signed char from spreading its sign bit: bytes 0x01 0x90 give 400. The caller
// checks that both bytes exist.
std::uint16_t be16(QByteArrayView b, qsizetype at)
{
    return std::uint16_t((std::uint8_t(b[at]) << 8) | std::uint8_t(b[at + 1]));
}

// Refers to the caller's buffer, so writes change it directly. Offsets are not checked here.
struct Tiff {
    QByteArray &data;
    bool little;

    std::uint32_t read(qsizetype at, int size) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint32_t byte = std::uint8_t(data[at + i]);
            v |= little ? byte << (8 * i) : byte << (8 * (size - 1 - i));
        }
        return v;
    }
    void write16(qsizetype at, std::uint16_t v)
    {
        data[at] = char(little ? v & 0xFF : v >> 8);
        data[at + 1] = char(little ? v >> 8 : v & 0xFF);
    }
};

} // namespace

QByteArray jpegExif(QByteArrayView jpeg)
{
    qsizetype at = 2;
    // Markers up to the first scan; APP segments come before it.
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at]) == 0xFF) {
        const std::uint8_t marker = std::uint8_t(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = be16(jpeg, at + 2);
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        const QByteArrayView payload = jpeg.sliced(at + 4, length - 2);
        if (marker == 0xE1 && payload.startsWith(QByteArrayView(exifHeader, 6)))
            return payload.sliced(6).toByteArray();
        // The length leaves out the two marker bytes: a segment at 2 with length 16 puts the next
        // marker at 20.
        at += 2 + length;
    }
    return {};
}

QByteArray withoutOrientation(QByteArray data)
{
    if (data.size() < 8 || (!data.startsWith("II") && !data.startsWith("MM")))
        return {};
    Tiff tiff{data, data.startsWith("II")};
    if (tiff.read(2, 2) != 42)
        return {};
    const std::uint32_t ifd = tiff.read(4, 4);
    if (ifd < 8 || qsizetype(ifd) + 2 > data.size())
        return {};
    const std::uint32_t count = tiff.read(ifd, 2);
    const qsizetype entries = qsizetype(ifd) + 2;
    const qsizetype end = entries + qsizetype(count) * 12 + 4; // entries and the next-directory offset
    if (end > data.size())
        return {};
    for (std::uint32_t i = 0; i < count; ++i) {
        const qsizetype entry = entries + qsizetype(i) * 12;
        if (tiff.read(entry, 2) != orientationTag)
            continue;
        // Closes the gap, moving the next-directory offset along. With the directory at 8 and 3
        // entries, end is 50; removing the entry at 22 moves 16 bytes from 34 to 22 and clears 38
        // to 49.
        std::memmove(data.data() + entry, data.data() + entry + 12, size_t(end - entry - 12));
        std::memset(data.data() + end - 12, 0, 12);
        tiff.write16(ifd, std::uint16_t(count - 1));
        break;
    }
    return data;
}

QByteArray withExif(const QByteArray &jpeg, const QByteArray &tiff)
{
    const qsizetype payload = tiff.size() + 6;
    if (tiff.isEmpty() || payload > maxSegmentPayload || jpeg.size() < 4)
        return jpeg;
    qsizetype at = 2;
    // After the JFIF header segment when there is one.
    if (std::uint8_t(jpeg[2]) == 0xFF && std::uint8_t(jpeg[3]) == 0xE0 && jpeg.size() >= 6) {
        const qsizetype length = be16(jpeg, 4);
        if (4 + length <= jpeg.size())
            at = 2 + 2 + length;
    }
    QByteArray segment;
    segment.reserve(payload + 4);
    segment.append(char(0xFF)).append(char(0xE1));
    // The stored length is the payload plus 2: 100 bytes of TIFF data make a payload of 106 and a
    // length of 108.
    segment.append(char((payload + 2) >> 8)).append(char((payload + 2) & 0xFF));
    segment.append(exifHeader, 6).append(tiff);
    return jpeg.left(at) + segment + jpeg.mid(at);
}

} // namespace qorb::camera::worker
