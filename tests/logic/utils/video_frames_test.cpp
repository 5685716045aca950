#include "logic/utils/video_frames.h"
#include "video_bytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <optional>

namespace {

using Status = VideoFrames::Status;
constexpr int kSide = 4096;
constexpr qint64 kPixels = 4096LL * 2304;

QByteArray fixture(const char *name)
{
    return testDataFile(name);
}

QByteArray element(quint32 id, const QByteArray &payload, std::optional<quint64> size = {})
{
    return matroskaElement(id, payload, size);
}

QByteArray webm(const QByteArray &codec, const QByteArray &clusters, const QByteArray &entryExtra = {},
               const QByteArray &clusterExtra = {})
{
    const QByteArray entry = element(0xD7, QByteArray(1, 1)) + element(0x83, QByteArray(1, 1)) + element(0x86, codec) + entryExtra;
    const QByteArray audio = element(0xD7, QByteArray(1, 2)) + element(0x83, QByteArray(1, 2)) + element(0x86, "A_OPUS");
    return element(0x1A45DFA3, element(0x4282, "webm"))
           + element(0x18538067, element(0x1654AE6B, element(0xAE, entry) + element(0xAE, audio))
                                     + element(0x1F43B675, element(0xE7, QByteArray(1, 0)) + clusterExtra + clusters));
}

// A block of `track` holding `frames`, laced by EBML lacing when there are several.
QByteArray simpleBlock(const QList<QByteArray> &frames, int track = 1)
{
    QByteArray body(1, char(0x80 | track));
    body += QByteArray(2, '\0');
    if (frames.size() == 1)
        return element(0xA3, body + char(0x80) + frames.front());
    body += char(0x80 | 0x06);
    body += char(frames.size() - 1);
    // First size as a 2-byte vint, then differences of 0 as 2-byte signed vints.
    body += char(0x40 | (frames.front().size() >> 8));
    body += char(frames.front().size());
    for (int i = 1; i < frames.size() - 1; ++i) {
        const int diff = int(frames[i].size() - frames[i - 1].size()) + 0x1FFF;
        body += char(0x40 | (diff >> 8));
        body += char(diff);
    }
    for (const QByteArray &frame : frames)
        body += frame;
    return element(0xA3, body);
}

QByteArray le16(int v)
{
    return QByteArray(1, char(v)) + char(v >> 8);
}

QByteArray vp8Key(int width, int height)
{
    return QByteArray::fromHex("100200") + QByteArray::fromHex("9d012a") + le16(width) + le16(height) + QByteArray(20, '\x55');
}

QByteArray vp8Inter()
{
    return QByteArray::fromHex("110200") + QByteArray(20, '\x55');
}

// Bits written most significant first.
class Bits {
public:
    Bits &put(quint32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (_bit % 8 == 0)
                _bytes.append('\0');
            if ((value >> i) & 1)
                _bytes.back() = char(uchar(_bytes.back()) | (0x80 >> (_bit % 8)));
            ++_bit;
        }
        return *this;
    }
    QByteArray bytes() const { return _bytes + QByteArray(16, '\0'); }

private:
    QByteArray _bytes;
    int _bit = 0;
};

// VP9 profile 0: a key frame, an intra-only frame, or an inter frame with a size of its own
// (none of its references' sizes taken).
QByteArray vp9Key(int width, int height)
{
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(0, 1).put(1, 1).put(0, 1).put(0x498342, 24).put(1, 3).put(0, 1)
        .put(width - 1, 16).put(height - 1, 16).bytes();
}

QByteArray vp9IntraOnly(int width, int height)
{
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(0, 1).put(0, 1).put(1, 1).put(0, 2).put(0x498342, 24)
        .put(0xFF, 8).put(width - 1, 16).put(height - 1, 16).bytes();
}

QByteArray vp9InterOwnSize(int width, int height)
{
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 2).put(0x01, 8).put(0, 12)
        .put(0, 3).put(width - 1, 16).put(height - 1, 16).bytes();
}

QByteArray vp9InterRefSize()
{
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 2).put(0x01, 8).put(0, 12)
        .put(1, 1).bytes();
}

QByteArray superframe(const QList<QByteArray> &frames)
{
    const uchar marker = uchar(0xC0 | (3 << 3) | (frames.size() - 1));
    QByteArray out;
    QByteArray index(1, char(marker));
    for (const QByteArray &frame : frames) {
        out += frame;
        for (int b = 0; b < 4; ++b)
            index += char(frame.size() >> (8 * b));
    }
    return out + index + char(marker);
}

struct Walk {
    Status status;
    qint64 safe;
    QSize largest;
};

Walk walk(const QByteArray &video, qint64 available, bool complete)
{
    QByteArray copy = video;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    VideoFrames frames(kSide, kPixels);
    qint64 safe = 0;
    // As it arrives, in pieces.
    for (qint64 at = std::min<qint64>(1000, available); at < available; at += 1000)
        safe = frames.advance(buffer, at, false);
    safe = frames.advance(buffer, available, complete);
    return {frames.status(), safe, frames.largest()};
}

TEST(VideoFramesTest, EveryFrameSizeIsCheckedBeforeItsBytesAreSafe)
{
    const QByteArray small = simpleBlock({vp8Key(320, 180)}) + simpleBlock({vp8Inter()});
    const QByteArray audioHuge = simpleBlock({vp8Key(8000, 8000)}, 2);
    const struct {
        const char *what;
        QByteArray video;
        Status status;
        QSize largest;
    } cases[] = {
        {"our loop video", fixture("loop_160x90.webm"), Status::fine, {160, 90}},
        {"the largest that plays", fixture("largest_4096x2304.webm"), Status::fine, {4096, 2304}},
        {"8000 x 8000 frames behind a header of 320 x 180", fixture("huge_behind_small_header.webm"), Status::tooLarge, {8000, 8000}},
        {"a QuickTime file passes to the decoder's check", fixture("loop_index_at_end.mov"), Status::fine, {}},
        {"VP8, small", webm("V_VP8", small), Status::fine, {320, 180}},
        {"VP8, a later key frame grows past the bound", webm("V_VP8", small + simpleBlock({vp8Key(4097, 100)})), Status::tooLarge, {4097, 100}},
        {"VP8, past the pixel bound", webm("V_VP8", small + simpleBlock({vp8Key(4096, 2305)})), Status::tooLarge, {4096, 2305}},
        {"VP8, laced, the second frame too large", webm("V_VP8", simpleBlock({vp8Key(320, 180), vp8Key(6000, 100)})), Status::tooLarge, {6000, 100}},
        {"VP8, a key frame without its start code", webm("V_VP8", simpleBlock({QByteArray::fromHex("100200000000") + QByteArray(20, 'x')})), Status::unreadable, {}},
        {"another track's blocks pass unread", webm("V_VP8", small + audioHuge), Status::fine, {320, 180}},
        {"VP9, key frames within the bound", webm("V_VP9", simpleBlock({vp9Key(1920, 1080)}) + simpleBlock({vp9InterRefSize()})), Status::fine, {1920, 1080}},
        {"VP9, a later key frame grows", webm("V_VP9", simpleBlock({vp9Key(320, 180)}) + simpleBlock({vp9Key(8000, 8000)})), Status::tooLarge, {8000, 8000}},
        {"VP9, an intra-only frame grows", webm("V_VP9", simpleBlock({vp9Key(320, 180)}) + simpleBlock({vp9IntraOnly(5000, 100)})), Status::tooLarge, {5000, 100}},
        {"VP9, an inter frame with a size of its own", webm("V_VP9", simpleBlock({vp9Key(320, 180)}) + simpleBlock({vp9InterOwnSize(4096, 4096)})), Status::tooLarge, {4096, 4096}},
        {"VP9, a superframe's hidden frame grows", webm("V_VP9", simpleBlock({vp9Key(320, 180)}) + simpleBlock({superframe({vp9InterRefSize(), vp9IntraOnly(8000, 8000)})})), Status::tooLarge, {8000, 8000}},
        {"VP9, a header cut short", webm("V_VP9", simpleBlock({QByteArray::fromHex("82")})), Status::unreadable, {}},
        {"a codec whose frames are not read, such as MJPEG", webm("V_MJPEG", simpleBlock({QByteArray(64, 'j')})), Status::unreadable, {}},
        {"frames stripped of a prefix kept in the track list", webm("V_VP9", simpleBlock({vp9Key(320, 180)}), element(0x6D80, element(0x6240, element(0x5034, element(0x4254, QByteArray(1, 3)))))), Status::unreadable, {}},
        {"a second track list in a cluster", webm("V_VP8", simpleBlock({vp8Key(320, 180)}), {}, element(0x1654AE6B, element(0xAE, element(0xD7, QByteArray(1, 1)) + element(0x83, QByteArray(1, 2))))), Status::unreadable, {}},
        {"frames before the track list", element(0x1A45DFA3, element(0x4282, "webm")) + element(0x18538067, element(0x1F43B675, simpleBlock({vp8Key(8000, 8000)}))), Status::unreadable, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Walk whole = walk(c.video, c.video.size(), true);
        EXPECT_EQ(whole.status, c.status);
        EXPECT_EQ(whole.largest, c.largest);
        if (c.status == Status::fine)
            EXPECT_EQ(whole.safe, c.video.size()) << "all of a sound video is safe";
        else
            EXPECT_LT(whole.safe, c.video.size()) << "nothing past the refused frame is safe";
    }
}

// While a block arrives none of it is safe; the bytes before it are.
TEST(VideoFramesTest, ABlockStillArrivingIsNotSafe)
{
    const QByteArray head = webm("V_VP8", QByteArray());
    const QByteArray video = webm("V_VP8", simpleBlock({vp8Key(8000, 8000)}));
    for (qint64 available = head.size(); available < video.size(); ++available) {
        const Walk partial = walk(video, available, false);
        ASSERT_EQ(partial.status, Status::fine) << available;
        ASSERT_LE(partial.safe, head.size()) << available;
    }
    EXPECT_EQ(walk(video, video.size(), false).status, Status::tooLarge);
    EXPECT_EQ(walk(video, video.size() - 1, true).status, Status::unreadable) << "a complete file cut inside a block";
}

} // namespace
