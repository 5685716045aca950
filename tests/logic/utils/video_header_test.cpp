/*
 * Checks readVideoHeader against real WebM and QuickTime files and against headers assembled byte
 * by byte. The builders nest, elements for WebM and boxes for QuickTime, so a case can spoil one
 * field and leave the rest well formed. Each test goes through one helper that puts the bytes in a
 * memory buffer and says whether the file is complete. That flag decides whether a header that has
 * not fully arrived means waiting for more or giving up.
 */
#include "logic/utils/video_header.h"
#include "video_bytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QtEndian>

namespace {

using Status = VideoHeader::Status;

QByteArray fixture(const char *name)
{
    return testDataFile(name);
}

VideoHeader read(const QByteArray &bytes, bool complete, qint64 available = -1)
{
    // QBuffer wants a pointer to a non-const array and does not own it, so the copy is declared
    // first and outlives the buffer.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readVideoHeader(buffer, available < 0 ? bytes.size() : available, complete);
}

// The cases pass a size that disagrees with the payload to forge a length, such as 1000 over an
// empty payload.
QByteArray element(quint32 id, const QByteArray &payload, std::optional<quint64> size = {})
{
    return matroskaElement(id, payload, size);
}

// Big-endian, as both containers store these numbers: 1920 is 0x0780 and becomes the bytes 07 80.
QByteArray uint16(quint16 v)
{
    return QByteArray(1, char(v >> 8)) + char(v);
}

QByteArray webm(const QByteArray &segmentBody)
{
    return element(0x1A45DFA3, element(0x4282, "webm")) + element(0x18538067, segmentBody);
}

// Tracks, track entry and video settings nest around the pixel width and height. No track type is
// written, so the readable case depends on the reader accepting a video element without one.
QByteArray tracksOf(quint16 width, quint16 height)
{
    return element(0x1654AE6B, element(0xAE, element(0xE0, element(0xB0, uint16(width)) + element(0xBA, uint16(height)))));
}

QByteArray box(const char *type, const QByteArray &payload, std::optional<quint32> size = {})
{
    return mp4Box(type, payload, size);
}

// A QuickTime index with one video track of the given coded size.
QByteArray moovOf(quint16 width, quint16 height, const QByteArray &handler = "vide")
{
    // The handler type comes after 8 bytes. With "soun" the track still carries a frame size, so
    // only this field can rule it out.
    const QByteArray hdlr = box("hdlr", QByteArray(8, '\0') + handler + QByteArray(12, '\0'));
    // Width and height follow the first 24 bytes of the sample entry, and 50 more complete its
    // fixed part of 78 bytes.
    const QByteArray entry = box("avc1", QByteArray(24, '\0') + uint16(width) + uint16(height) + QByteArray(50, '\0'));
    const QByteArray stsd = box("stsd", QByteArray(3, '\0') + '\1' + QByteArray(3, '\0') + '\1' + entry);
    return box("moov", box("trak", box("mdia", hdlr + box("minf", box("stbl", stsd)))));
}

// The frame size of real files, also with their index at the end and past what a guide needs.
TEST(VideoHeaderTest, ReadsTheFrameSizeOfWebMAndQuickTime)
{
    const struct {
        const char *name;
        QSize size;
    } cases[] = {
        {"loop_160x90.webm", {160, 90}},
        {"loop_index_at_end.mov", {160, 90}},
        {"huge_8000x8000.webm", {8000, 8000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VideoHeader header = read(fixture(c.name), true);
        EXPECT_EQ(header.status, Status::known);
        EXPECT_EQ(header.frameSize, c.size);
    }
}

// Every cut of a file asks for more until its header has arrived, and a complete file cut there
// is unreadable; past it the size is known.
TEST(VideoHeaderTest, ACutFileAsksForMoreUntilItsHeaderHasArrived)
{
    for (const char *name : {"loop_160x90.webm", "loop_index_at_end.mov"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = fixture(name);
        qint64 firstKnown = -1;
        // The upper bound is inclusive because a file with its index at the end becomes readable
        // only at its full length.
        for (qint64 cut = 0; cut <= bytes.size(); ++cut) {
            const QByteArray part = bytes.left(cut);
            const VideoHeader growing = read(part, false);
            const VideoHeader ended = read(part, true);
            // Recorded before the assertions, so the first readable cut already has to satisfy the
            // known branch, and no later cut may fall back.
            if (growing.status == Status::known && firstKnown < 0)
                firstKnown = cut;
            ASSERT_EQ(growing.status, firstKnown < 0 ? Status::needMore : Status::known) << "cut at " << cut;
            ASSERT_EQ(ended.status, firstKnown < 0 ? Status::unreadable : Status::known) << "cut at " << cut;
        }
        // Catches a header that was never found: the initial -1 would otherwise pass the check for
        // less than 1024.
        EXPECT_GT(firstKnown, 0);
        if (QByteArray(name).endsWith(".mov"))
            EXPECT_EQ(firstKnown, bytes.size()) << "the index comes last";
        else
            EXPECT_LT(firstKnown, 1024) << "the tracks come first";
    }
}

// Garbage and hostile headers are unreadable (or ask for more while the file grows) without
// reading past their bounds.
TEST(VideoHeaderTest, HostileHeadersAreUnreadable)
{
    const QByteArray junk4K(4096, '\xff');
    QByteArray manyBoxes = box("ftyp", "isom");
    // The inclusive bound adds one more box than kMaxElements. The valid index appended in the
    // case would be found by a reader that did not stop counting.
    for (int i = 0; i <= VideoHeader::kMaxElements; ++i)
        manyBoxes += box("free", {});
    QByteArray manyElements;
    for (int i = 0; i <= VideoHeader::kMaxElements; ++i)
        manyElements += element(0xEC, {});
    // Forged sizes come mostly without their bytes, so the reader has to judge the declared length
    // instead of waiting for data. Tracks with all 56 size bits set mean an unknown size in EBML.
    // A first byte of 08 announces a five-byte id, one more than Matroska allows. A box size of 0
    // runs to the end of the file and swallows the index behind it, while 1 announces a 64-bit
    // size after the type. kMaxIndexBytes + 9 less the 8-byte box header leaves a payload one byte
    // over the bound.
    const struct {
        const char *what;
        QByteArray bytes;
        Status growing; // while more may come
    } cases[] = {
        {"empty", {}, Status::needMore},
        {"text", "<html><body>Not found</body></html>", Status::unreadable},
        {"all bits set", junk4K, Status::unreadable},
        {"all bits clear", QByteArray(4096, '\0'), Status::unreadable},
        {"webm: frames before the tracks", webm(element(0x1F43B675, QByteArray(64, 'x')) + tracksOf(160, 90)), Status::unreadable},
        {"webm: tracks of unknown size", webm(element(0x1654AE6B, {}, (quint64(1) << 56) - 1)), Status::unreadable},
        {"webm: tracks past the index bound", webm(element(0x1654AE6B, {}, quint64(VideoHeader::kMaxIndexBytes) + 1)), Status::unreadable},
        {"webm: a child past its parent", webm(element(0x1654AE6B, element(0xAE, {}, 1000))), Status::unreadable},
        {"webm: a size past 2^62", webm(element(0x114D9B74, {}, quint64(1) << 62) + tracksOf(160, 90)), Status::unreadable},
        {"webm: no video track", webm(element(0x1654AE6B, element(0xAE, element(0x83, "\x02")))), Status::unreadable},
        {"webm: a frame of width 0", webm(tracksOf(0, 90)), Status::unreadable},
        {"webm: a pixel width of 9 bytes", webm(element(0x1654AE6B, element(0xAE, element(0xE0, element(0xB0, QByteArray(9, '\1')) + element(0xBA, "\x5a"))))), Status::unreadable},
        {"webm: an id of 5 bytes", webm(QByteArray("\x08\x01\x02\x03\x04\x81\x00", 7) + tracksOf(160, 90)), Status::unreadable},
        {"webm: elements without end", webm(manyElements + tracksOf(160, 90)), Status::unreadable},
        {"mp4: a box smaller than its header", box("ftyp", "isom") + box("free", {}, 3), Status::unreadable},
        {"mp4: frames to the end before the index", box("ftyp", "isom") + box("mdat", "xxxx", 0) + moovOf(160, 90), Status::unreadable},
        {"mp4: an index past its bound", box("ftyp", "isom") + box("moov", {}, quint32(VideoHeader::kMaxIndexBytes) + 9), Status::unreadable},
        {"mp4: a track child past its parent", box("ftyp", "isom") + box("moov", box("trak", box("mdia", {}, 1000))), Status::unreadable},
        {"mp4: a sound track only", box("ftyp", "isom") + moovOf(160, 90, "soun"), Status::unreadable},
        {"mp4: a frame of height 0", box("ftyp", "isom") + moovOf(160, 0), Status::unreadable},
        {"mp4: boxes without end", manyBoxes + moovOf(160, 90), Status::unreadable},
        {"mp4: a 64-bit size past 2^62", box("ftyp", "isom") + QByteArray("\0\0\0\1mdat\x40\0\0\0\0\0\0\0", 16) + moovOf(160, 90), Status::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With nothing more to come even the empty input has to be given up, so all cases share
        // one expected status here.
        EXPECT_EQ(read(c.bytes, true).status, Status::unreadable);
        EXPECT_EQ(read(c.bytes, false).status, c.growing);
    }
    // The same builders give a readable header when nothing is wrong.
    EXPECT_EQ(read(webm(tracksOf(1920, 1080)), true).frameSize, QSize(1920, 1080));
    // Here mdat has its true size and can be skipped to reach the index. The portrait frame would
    // expose swapped width and height.
    EXPECT_EQ(read(box("ftyp", "isom") + box("mdat", "xxxx") + moovOf(1080, 1920), true).frameSize, QSize(1080, 1920));
}

} // namespace
