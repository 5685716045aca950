/*
 * Builds WebM and MP4 files byte by byte and feeds them to VideoFrames as if they were arriving,
 * then checks the status, the largest frame size and how many leading bytes are declared safe. The
 * builders nest: bit and integer writers make frame headers, these go into blocks or samples, and
 * those into a whole file. The MP4 builders also record where the index and each frame really lie,
 * so that a test can bound the safe bytes even when the index tells something else. The hostile
 * cases at the end ask only that a file is not passed as fine.
 */
#include "logic/utils/video_frames.h"
#include "logic/utils/video_header.h"
#include "video_bytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <optional>

namespace {

using Status = VideoFrames::Status;
// Longest side allowed. It is a bound apart from the pixel count: 4097 x 100 has few pixels and is
// still too large.
constexpr int kSide = 4096;
// Most pixels allowed, 9,437,184. A frame of 4096 x 2305 keeps to the side bound and fails this
// one by a single row.
constexpr qint64 kPixels = 4096LL * 2304;

QByteArray fixture(const char *name)
{
    return testDataFile(name);
}

QByteArray element(quint32 id, const QByteArray &payload, std::optional<quint64> size = {})
{
    return matroskaElement(id, payload, size);
}

// A WebM file with a single cluster, in which `clusters` holds the blocks. Track 1 is the video of
// `codec` and track 2 is sound, so blocks of a track that must be passed over can be tried too.
// `entryExtra` ends the entry of track 1, and `clusterExtra` comes before the blocks.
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
    // The track number is a one-byte vint, whose top bit marks its length: track 1 becomes 0x81.
    // Two bytes of relative time, both zero, follow it.
    QByteArray body(1, char(0x80 | track));
    body += QByteArray(2, '\0');
    if (frames.size() == 1)
        return element(0xA3, body + char(0x80) + frames.front());
    body += char(0x80 | 0x06);
    // The lace stores its frame count less one, so two frames give 1.
    body += char(frames.size() - 1);
    // First size as a 2-byte vint, then differences of 0 as 2-byte signed vints.
    body += char(0x40 | (frames.front().size() >> 8));
    // Low byte of the size. Two vint bytes leave 14 bits for the value, so a first frame of 30
    // bytes is written as 40 1E.
    body += char(frames.front().size());
    // Stops before the last frame, whose size is never written: a reader takes what is left of the
    // block for it. With two frames the loop does not run at all.
    for (int i = 1; i < frames.size() - 1; ++i) {
        // Signed vints are stored with a bias, which is 0x1FFF for two bytes. Frames of equal size
        // give 0x1FFF, written as 5F FF; a frame one byte shorter than the one before gives 5F FE.
        const int diff = int(frames[i].size() - frames[i - 1].size()) + 0x1FFF;
        body += char(0x40 | (diff >> 8));
        body += char(diff);
    }
    for (const QByteArray &frame : frames)
        body += frame;
    return element(0xA3, body);
}

// Low byte first, as VP8 stores its sizes: 320 is 0x0140 and becomes 40 01.
QByteArray le16(int v)
{
    return QByteArray(1, char(v)) + char(v >> 8);
}

// A VP8 key frame: the lowest bit of the first byte is 0, and the start code 9d012a comes before
// width and height. The 20 bytes after them are filler, since the tests need the header alone.
QByteArray vp8Key(int width, int height)
{
    return QByteArray::fromHex("100200") + QByteArray::fromHex("9d012a") + le16(width) + le16(height) + QByteArray(20, '\x55');
}

// The lowest bit of the first byte is 1 here, which makes it an inter frame. Such a frame has
// neither start code nor size, so it must leave the largest size as it was.
QByteArray vp8Inter()
{
    return QByteArray::fromHex("110200") + QByteArray(20, '\x55');
}

// Bits written most significant first.
class Bits {
public:
    // Returns the object itself so that a header can be written as one chain in the order of its
    // fields. With `bits` of 0 it writes nothing, which ue() relies on for the value 0.
    Bits &put(quint32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (_bit % 8 == 0)
                _bytes.append('\0');
            // `_bit % 8` counts from the top of the current byte, so the first bit of a byte lands
            // on 0x80. Zeros need no write because the byte was appended as zero.
            if ((value >> i) & 1)
                _bytes.back() = char(uchar(_bytes.back()) | (0x80 >> (_bit % 8)));
            ++_bit;
        }
        return *this;
    }
    // Exp-Golomb codes.
    Bits &ue(quint32 value)
    {
        // An Exp-Golomb code is value + 1 in binary after one zero fewer than it has digits. For 4
        // that is 5, or 101, three digits, so 00101 is written; for 0 it is the single bit 1. The
        // largest quint32 would wrap to 0 here and must not be passed.
        const int length = 32 - qCountLeadingZeroBits(value + 1);
        return put(0, length - 1).put(value + 1, length);
    }
    // Maps signed values onto unsigned ones by turns: 1 becomes 1, -1 becomes 2, 8 becomes 15 and
    // -8 becomes 16.
    Bits &se(qint32 value) { return ue(value > 0 ? quint32(2 * value - 1) : quint32(-2 * value)); }
    // The 16 zero bytes stand in for the rest of the frame, so that a reader does not run out of
    // data right after the header. The builder itself is left unchanged, unlike with rbsp(), which
    // writes its stop bit into it.
    QByteArray bytes() const { return _bytes + QByteArray(16, '\0'); }
    // Ended by a stop bit, without padding.
    QByteArray rbsp() { return put(1, 1)._bytes; }

private:
    QByteArray _bytes;
    // Bits written so far, which is also the position of the next one. It must grow together with
    // `_bytes`, since put() appends a byte whenever it reaches a multiple of 8.
    int _bit = 0;
};

// VP9 profile 0: a key frame, an intra-only frame, or an inter frame with a size of its own
// (none of its references' sizes taken).
QByteArray vp9Key(int width, int height)
{
    // The fields follow the order of VP9's uncompressed header, and the fourth put() is the frame
    // type, 0 for a key frame. Width and height are stored less one in 16 bits each, so 320 goes
    // in as 319.
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(0, 1).put(1, 1).put(0, 1).put(0x498342, 24).put(1, 3).put(0, 1)
        .put(width - 1, 16).put(height - 1, 16).bytes();
}

QByteArray vp9IntraOnly(int width, int height)
{
    // The fourth put() is 1, so this is no key frame, and the fifth is 0, so it is not shown. The
    // intra-only bit is present only because the frame is hidden. In profile 0 no colour fields
    // come between the sync code and the refresh flags, so the size starts earlier than a key
    // frame's layout would suggest.
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(0, 1).put(0, 1).put(1, 1).put(0, 2).put(0x498342, 24)
        .put(0xFF, 8).put(width - 1, 16).put(height - 1, 16).bytes();
}

QByteArray vp9InterOwnSize(int width, int height)
{
    // A shown frame has no intra-only bit, so the reset field follows directly, then the refresh
    // flags and 12 bits for the three references. The three zero bits after those say, for each
    // reference in turn, that its size is not taken, and only then does the header hold a size of
    // its own.
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 2).put(0x01, 8).put(0, 12)
        .put(0, 3).put(width - 1, 16).put(height - 1, 16).bytes();
}

QByteArray vp9InterRefSize()
{
    // The first of the size bits is 1, so the frame takes the size of its first reference and the
    // header tells none. The cases use it for a frame that must not change the largest size.
    return Bits().put(2, 2).put(0, 2).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 2).put(0x01, 8).put(0, 12)
        .put(1, 1).bytes();
}

QByteArray superframe(const QList<QByteArray> &frames)
{
    // The marker holds the bytes per size less one and the frame count less one, and it stands at
    // both ends of the index. For two frames it is 0xD9 and the index takes 2 + 2 * 4 = 10 bytes.
    // Three bits are left for the count, so at most 8 frames fit.
    const uchar marker = uchar(0xC0 | (3 << 3) | (frames.size() - 1));
    QByteArray out;
    QByteArray index(1, char(marker));
    for (const QByteArray &frame : frames) {
        out += frame;
        // Sizes inside the index are low byte first, unlike the MP4 fields further down.
        for (int b = 0; b < 4; ++b)
            index += char(frame.size() >> (8 * b));
    }
    return out + index + char(marker);
}

// High byte first, as MP4 boxes store numbers: 320 becomes 01 40. Anything above the low 16 bits
// is dropped.
QByteArray be16(int v)
{
    return QByteArray(1, char(v >> 8)) + char(v);
}

QByteArray be32(quint32 v)
{
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

QByteArray box(const char *type, const QByteArray &payload)
{
    return mp4Box(type, payload);
}

// A NAL unit with its emulation prevention bytes, after its length of 4 bytes.
QByteArray nalUnit(const QByteArray &header, const QByteArray &payload)
{
    QByteArray unit = header;
    int zeros = 0;
    for (const char c : payload) {
        // Two zeros followed by a byte of 3 or less could be taken for a start code, so a 3 is put
        // between them: 00 00 01 becomes 00 00 03 01. The count starts again after the inserted
        // byte, and a run of four zeros therefore comes out as 00 00 03 00 00.
        if (zeros >= 2 && uchar(c) <= 3) {
            unit += char(3);
            zeros = 0;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        unit += c;
    }
    // The length counts the header and the inserted bytes but not its own four. The config
    // builders below rely on this fixed prefix when they cut it off with mid(4).
    return be32(quint32(unit.size())) + unit;
}

QByteArray nal(int h264Type, const QByteArray &payload)
{
    // The low five bits of the header byte are the unit type: 5 gives 0x65 and 7 gives 0x67.
    return nalUnit(QByteArray(1, char(0x60 | h264Type)), payload);
}

// An H.264 sequence parameter set of the given size, 4:2:0, in whole macroblocks cropped to
// `shown` (or to the size); profile 100 carries scaling lists, one of them ended early.
QByteArray sps(int width, int height, int profile = 66, QSize shown = {})
{
    if (shown.isEmpty())
        shown = QSize(width, height);
    Bits bits;
    bits.put(quint32(profile), 8).put(0, 8).put(40, 8).ue(0);
    if (profile == 100) {
        // Profile 100 has extra fields ahead of the size: chroma format, bit depths and the
        // scaling lists. A reader that skips them wrongly gets a wrong size out of the bits that
        // follow.
        bits.ue(1).ue(0).ue(0).put(0, 1).put(1, 1);
        // The first of the eight lists is present and written in full. Its first difference of 8
        // takes the scale from 8 to 16, and the next 15 differences of 0, 1 and -1 keep it at 16
        // or 17. It never reaches 0, which would end the list before its 16 values.
        bits.put(1, 1).se(8);
        for (int j = 1; j < 16; ++j)
            bits.se(j % 3 - 1);
        // Five lists are absent, then the seventh is present and its first difference of -8 takes
        // the scale from 8 to 0, so no more differences follow it. The last bit marks the eighth
        // list as absent.
        bits.put(0, 5).put(1, 1).se(-8).put(0, 1);
    }
    // Rounds up to whole macroblocks of 16 pixels: a height of 180 takes 12 of them, or 192
    // pixels.
    const int mbsWide = (width + 15) / 16;
    const int mbsHigh = (height + 15) / 16;
    bits.ue(0).ue(0).ue(0).ue(1).put(0, 1).ue(quint32(mbsWide - 1)).ue(quint32(mbsHigh - 1)).put(1, 1).put(1, 1);
    // Pixels to cut off so that `shown` is left, 12 rows for a height of 180. The cases expect
    // such padding to stay out of the reported size, 320 x 180 rather than 320 x 192, while a
    // picture of 8000 x 8000 cropped to 320 x 180 still counts as 8000 x 8000.
    const int cropRight = mbsWide * 16 - shown.width();
    const int cropBottom = mbsHigh * 16 - shown.height();
    if (cropRight || cropBottom)
        bits.put(1, 1).ue(0).ue(quint32(cropRight / 2)).ue(0).ue(quint32(cropBottom / 2));
    else
        bits.put(0, 1);
    return nal(7, bits.put(0, 1).rbsp());
}

// An HEVC sequence parameter set of the given size, with sub-layers that tell their own
// profile and level.
QByteArray hevcSps(int width, int height)
{
    Bits bits;
    // The second field is the number of sub-layers less one, so there are three. The general
    // profile fields follow, ending in the level of 93.
    bits.put(0, 4).put(2, 3).put(1, 1).put(1, 8).put(0x60000000, 32).put(0, 24).put(0, 24).put(93, 8);
    // Two flags for each of the two lower sub-layers: the first has both profile and level, the
    // second a level alone. As there are sub-layers at all, the flag pairs are filled up to eight,
    // which gives the 2 * 6 zero bits.
    bits.put(1, 1).put(1, 1).put(0, 1).put(1, 1).put(0, 2 * 6);
    // The first sub-layer takes 88 bits of profile and 8 of level, the second just 8 of level. A
    // reader has to step over exactly these 104 bits to find the size.
    bits.put(0, 24).put(0, 32).put(0, 32).put(90, 8).put(60, 8);
    // Width and height stand here in pixels, not in macroblocks as in H.264. The set ends after
    // the cropping flag, so a reader must get the size without needing later fields.
    bits.ue(0).ue(1).ue(quint32(width)).ue(quint32(height)).put(0, 1);
    return nalUnit(QByteArray::fromHex("4201"), bits.rbsp());
}

QByteArray hevcSlice()
{
    return nalUnit(QByteArray::fromHex("2601"), QByteArray::fromHex("af0000ff") + QByteArray(40, '\x5a'));
}

// The whole unit takes 51 bytes: 4 of length, 1 of header and 46 of payload. Its two zeros are
// followed by ff, so nothing is inserted. Cut to 20 bytes, as one case does, it still announces 47
// bytes with 16 left.
QByteArray slice()
{
    return nal(5, QByteArray::fromHex("88840000ff00") + QByteArray(40, '\x5a'));
}

// A visual sample entry: its fixed fields, then `boxes`.
QByteArray sampleEntry(const char *type, int width, int height, const QByteArray &boxes = {})
{
    // The fixed fields take 78 bytes, and the boxes start right after them. Width and height are
    // merely what the header claims; the frames inside may be of another size, which is what many
    // cases are about.
    return box(type, QByteArray(6, '\0') + be16(1) + QByteArray(16, '\0') + be16(width) + be16(height) + be32(0x480000)
                         + be32(0x480000) + be32(0) + be16(1) + QByteArray(32, '\0') + be16(0x18) + be16(0xFFFF) + boxes);
}

// An avc1 entry telling 320 x 180, with its avcC holding `spsUnits` (each after its length).
QByteArray avc(const QList<QByteArray> &spsUnits, const char *type = "avc1")
{
    // The low five bits of the last byte are the number of sets, so one gives 0xE1 and an empty
    // list 0xE0. With an empty list the size can come from the frames alone, as in the avc3 case.
    QByteArray config = QByteArray::fromHex("01640028ff") + char(0xE0 | spsUnits.size());
    // Each unit arrives from nal() with a length of 4 bytes, whereas avcC wants 2, so the prefix
    // is cut off and written anew.
    for (const QByteArray &unit : spsUnits)
        config += be16(int(unit.size() - 4)) + unit.mid(4);
    // The closing zero says that no picture parameter sets follow.
    return sampleEntry(type, 320, 180, box("avcC", config + char(0)));
}

// An hvc1 entry telling 320 x 180, with its hvcC holding `spsUnits` (each after its length).
QByteArray hevc(const QList<QByteArray> &spsUnits, const char *type = "hvc1")
{
    // After 22 general bytes comes one array, whose type 33 is that of sequence sets, and its
    // number of units. An empty list leaves the array in place with a count of 0.
    QByteArray config = QByteArray(21, '\1') + char(0x0F) + char(1) + char(0x80 | 33) + be16(int(spsUnits.size()));
    for (const QByteArray &unit : spsUnits)
        config += be16(int(unit.size() - 4)) + unit.mid(4);
    return sampleEntry(type, 320, 180, box("hvcC", config));
}

// Track 1, of 320 x 180, with the sample tables given.
QByteArray videoTrack(const QByteArray &stbl)
{
    // The track header stores its size as 16.16 fixed point, hence the shift: 320 becomes
    // 0x01400000. It stays at 320 x 180 whatever the frames hold.
    return box("trak", box("tkhd", QByteArray(12, '\0') + be32(1) + QByteArray(60, '\0') + be32(320 << 16) + be32(180 << 16))
                           + box("mdia", box("hdlr", be32(0) + be32(0) + "vide" + QByteArray(12, '\0'))
                                             + box("minf", box("stbl", stbl))));
}

// The first two are sound files that differ in where the index stands. The others break one thing
// each in mp4(), such as a count or an offset, while the frames themselves stay well formed.
enum class Layout { indexFirst, indexLast, uncountedFrames, unplacedFrames, framePastTheEnd, overlapping, secondIndex };

// A built file with the places a test compares the safe bytes against. `frameOffsets` are counted
// from the start of the file and tell where the frames were really laid down, even if the index
// claims another place.
struct Mp4 {
    QByteArray bytes;
    QList<qint64> frameOffsets;
    qint64 indexAt = 0;
};

// One video track of `entry`, a chunk for each frame, and a sound track whose samples are not read.
Mp4 mp4(const QByteArray &entry, const QList<QByteArray> &frames, Layout layout = Layout::indexFirst)
{
    const QByteArray ftyp = box("ftyp", "isom" + be32(0x200) + "isomiso2mp41");
    QByteArray data;
    QList<qint64> offsets;
    for (const QByteArray &frame : frames) {
        offsets.append(data.size());
        data += frame;
    }
    // Builds the moov box for frames whose data starts at `dataAt`. Every offset takes 4 bytes
    // whatever its value, so the box has the same length for any argument.
    const auto index = [&](qint64 dataAt) {
        QByteArray sizes = be32(0) + be32(0) + be32(quint32(frames.size()));
        // Unplaced: the chunk table counts none of the frames its entries locate.
        QByteArray chunks = be32(0) + be32(layout == Layout::unplacedFrames ? 0 : quint32(frames.size()));
        for (qsizetype i = 0; i < frames.size(); ++i) {
            sizes += be32(quint32(frames[i].size()));
            // When overlapping, each chunk is given the place of the first frame, so the second
            // frame claims bytes that are already the first one's.
            const qint64 at = layout == Layout::overlapping ? dataAt : dataAt + offsets[i];
            // Only the last frame is moved, by 100,000 bytes, so the ones before it can still be
            // found and checked.
            chunks += be32(quint32(layout == Layout::framePastTheEnd && i + 1 == frames.size() ? at + 100000 : at));
        }
        if (layout == Layout::uncountedFrames)
            sizes = be32(0) + be32(100) + be32(0xFFFFFFFF);
        // One entry is enough for any number of chunks: from chunk 1 on, each holds one sample of
        // description 1.
        const QByteArray stsc = be32(0) + be32(1) + be32(1) + be32(1) + be32(1);
        const QByteArray stbl = box("stsd", be32(0) + be32(1) + entry) + box("stsz", sizes) + box("stsc", stsc) + box("stco", chunks);
        const QByteArray video = videoTrack(stbl);
        // The sound track claims a sample of 64 bytes at offset 0, over the start of the file. The
        // sound files must still pass, so samples of this track must not be checked as frames.
        const QByteArray soundStbl = box("stsd", be32(0) + be32(1) + box("Opus", QByteArray(28, '\0'))) + box("stsz", be32(0) + be32(64) + be32(1))
                                     + box("stsc", stsc) + box("stco", be32(0) + be32(1) + be32(0));
        const QByteArray sound = box("trak", box("mdia", box("hdlr", be32(0) + be32(0) + "soun" + QByteArray(12, '\0'))
                                                             + box("minf", box("stbl", soundStbl))));
        return box("moov", box("mvhd", QByteArray(100, '\0')) + video + sound);
    };
    Mp4 file;
    // Measured with a made-up offset, because the frames' place depends on the length of the index
    // that comes before them.
    const qint64 moovSize = index(0).size();
    if (layout == Layout::indexLast) {
        // The start of the moov box: the 8 bytes are the header of the mdat box before it.
        file.indexAt = ftyp.size() + data.size() + 8;
        file.bytes = ftyp + box("mdat", data) + index(ftyp.size() + 8);
    } else {
        file.indexAt = ftyp.size();
        const qint64 dataAt = ftyp.size() + moovSize + 8;
        file.bytes = ftyp + index(dataAt) + box("mdat", data);
        if (layout == Layout::secondIndex)
            file.bytes += index(dataAt);
    }
    // Looked up in the finished file rather than taken from the index, since some layouts make the
    // index lie.
    for (const qint64 offset : offsets)
        file.frameOffsets.append(file.bytes.indexOf(data) + offset);
    return file;
}

// Where the frames of a fragmented file lie: after their own fragment's header, before it among
// earlier data, or in a fragment that arrives ahead of the index.
enum class Fragments { inOrder, goingBack, beforeTheIndex };

// An index of one video track of `entry` without frames, then a fragment (moof, mdat) for
// each list of frames; its frames are placed from the fragment on, or from before it.
Mp4 fragmented(const QByteArray &entry, const QList<QList<QByteArray>> &fragments, Fragments layout = Fragments::inOrder)
{
    // Version and flags, then a count of 0. All samples come from the fragments, so the tables in
    // the index have none.
    const QByteArray empty = be32(0) + be32(0);
    const QByteArray stbl = box("stsd", be32(0) + be32(1) + entry) + box("stsz", empty + be32(0)) + box("stsc", empty) + box("stco", empty);
    const QByteArray trex = box("trex", be32(0) + be32(1) + be32(1) + be32(0) + be32(0) + be32(0));
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')) + videoTrack(stbl) + box("mvex", trex));
    Mp4 file;
    file.bytes = box("ftyp", "iso6" + be32(0) + "iso6dash");
    file.indexAt = file.bytes.size();
    if (layout != Fragments::beforeTheIndex)
        file.bytes += moov;
    for (qsizetype f = 0; f < fragments.size(); ++f) {
        QByteArray sizes;
        QByteArray data;
        for (const QByteArray &frame : fragments[f]) {
            sizes += be32(quint32(frame.size()));
            data += frame;
        }
        // The base is the fragment's start; its frames follow its header and the data's.
        const auto moof = [&](qint32 dataOffset) {
            // The flag 0x20000 makes the start of the moof box the base of the offsets.
            const QByteArray tfhd = box("tfhd", be32(0x20000) + be32(1));
            // The flags 0x201 announce a data offset and a size for each sample, in that order.
            const QByteArray trun = box("trun", be32(0x201) + be32(quint32(fragments[f].size())) + be32(quint32(dataOffset)) + sizes);
            return box("moof", box("mfhd", be32(0) + be32(quint32(f + 1))) + box("traf", tfhd + trun));
        };
        // The length of the moof does not depend on the offset in it, so it is measured with 0
        // first. The frames start after it and the 8 bytes of the mdat header.
        const qint32 after = qint32(moof(0).size() + 8);
        // Going back, the offset is negative and leads to the bytes just before this moof. In the
        // case that uses it both frames are of equal length, so the second fragment names exactly
        // the bytes of the first one's frame.
        const qint32 offset = layout == Fragments::goingBack && f > 0 ? -qint32(data.size()) : after;
        const qint64 moofAt = file.bytes.size();
        file.bytes += moof(offset) + box("mdat", data);
        for (qsizetype i = 0, at = 0; i < fragments[f].size(); at += fragments[f][i].size(), ++i)
            file.frameOffsets.append(moofAt + offset + at);
    }
    if (layout == Fragments::beforeTheIndex)
        file.bytes += moov;
    return file;
}

struct Walk {
    Status status;
    qint64 safe;
    QSize largest;
};

// Runs a fresh VideoFrames over the first `available` bytes of the video and returns what it says
// after the last call. `complete` is passed on in that last call alone, as the pieces before it
// cannot be the end.
Walk walk(const QByteArray &video, qint64 available, bool complete)
{
    // QBuffer needs an array it may write to, and one that outlives it.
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
    // Sits on track 2, which the track list gives as sound, so its 8000 x 8000 must not count.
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
        {"our QuickTime loop video, its index after the frames", fixture("loop_index_at_end.mov"), Status::fine, {160, 90}},
        {"MP4: 8000 x 8000 frames behind a header of 320 x 180", fixture("huge_behind_small_header.mp4"), Status::tooLarge, {8000, 8000}},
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
        // A fine video must be handed over to its last byte, or it would stop short; a refused one
        // must hold at least one byte back.
        if (c.status == Status::fine)
            EXPECT_EQ(whole.safe, c.video.size()) << "all of a sound video is safe";
        else
            EXPECT_LT(whole.safe, c.video.size()) << "nothing past the refused frame is safe";
    }
}

TEST(VideoFramesTest, EveryMp4FrameSizeIsCheckedBeforeItsBytesAreSafe)
{
    const QByteArray small = sps(320, 180);
    const struct {
        const char *what;
        Mp4 video;
        Status status;
        QSize largest;
        // The first frame not to be handed over, for a refused video.
        int refusedFrame = -1;
    } cases[] = {
        {"H.264, small", mp4(avc({small}), {slice(), slice()}), Status::fine, {320, 180}},
        {"H.264, high profile with scaling lists", mp4(avc({sps(1920, 1080, 100)}), {slice()}), Status::fine, {1920, 1080}},
        {"H.264, the largest that plays", mp4(avc({sps(4096, 2304)}), {slice()}), Status::fine, {4096, 2304}},
        {"H.264, a header of 320 x 180 before an SPS of 8000 x 8000", mp4(avc({sps(8000, 8000)}), {slice()}), Status::tooLarge, {8000, 8000}, 0},
        {"H.264, 8000 x 8000 cropped to 320 x 180 still takes 8000 x 8000", mp4(avc({sps(8000, 8000, 66, {320, 180})}), {slice()}), Status::tooLarge, {8000, 8000}, 0},
        {"H.264, an SPS in a later frame grows past the bound", mp4(avc({small}), {slice(), slice(), small + sps(4100, 100) + slice(), slice()}), Status::tooLarge, {4100, 100}, 2},
        {"H.264, its SPS only in the frames", mp4(avc({}, "avc3"), {small + slice(), slice()}), Status::fine, {320, 180}},
        {"H.264, index at the end", mp4(avc({small}), {slice(), sps(8000, 8000) + slice()}, Layout::indexLast), Status::tooLarge, {8000, 8000}, 0},
        {"H.264, NAL units that run past their frame", mp4(avc({small}), {slice().left(20)}), Status::unreadable, {}, 0},
        {"H.264, an SPS that cannot be read", mp4(avc({small}), {nal(7, QByteArray::fromHex("42")) + slice()}), Status::unreadable, {320, 180}, 0},
        {"H.264 without its avcC", mp4(sampleEntry("avc1", 320, 180), {slice()}), Status::unreadable, {}, 0},
        {"VP9, a later key frame grows", mp4(sampleEntry("vp09", 320, 180), {vp9Key(320, 180), vp9InterRefSize(), vp9Key(8000, 8000)}), Status::tooLarge, {8000, 8000}, 2},
        {"VP8, index at the end", mp4(sampleEntry("vp08", 320, 180), {vp8Key(320, 180), vp8Inter()}, Layout::indexLast), Status::fine, {320, 180}},
        {"HEVC, small", mp4(hevc({hevcSps(1920, 1080)}), {hevcSlice(), hevcSlice()}), Status::fine, {1920, 1080}},
        {"HEVC, a header of 320 x 180 before an SPS of 8000 x 8000", mp4(hevc({hevcSps(8000, 8000)}), {hevcSlice()}), Status::tooLarge, {8000, 8000}, 0},
        {"HEVC, an SPS in a later frame grows past the bound", mp4(hevc({}, "hev1"), {hevcSps(320, 180) + hevcSlice(), hevcSps(4096, 2400) + hevcSlice()}), Status::tooLarge, {4096, 2400}, 1},
        {"HEVC, a later layer's SPS tells no size of its own", mp4(hevc({}, "hev1"), {hevcSps(320, 180) + nalUnit(QByteArray::fromHex("4209"), QByteArray(8, '\xff')) + hevcSlice()}), Status::fine, {320, 180}},
        {"a complete file ending in bytes that hold no box", [&] {
             // Three bytes are too few for a box header of 8. At the end of a complete file they
             // are let through, and the expected safe length includes them.
             Mp4 video = mp4(avc({small}), {slice()});
             video.bytes += "end";
             return video;
         }(), Status::fine, {320, 180}},
        {"video of a codec whose frames are not read, as in WebM", mp4(sampleEntry("mp4v", 320, 180), {QByteArray(64, 'm')}), Status::unreadable, {}, 0},
        {"more frames than a guide has", mp4(avc({small}), {slice()}, Layout::uncountedFrames), Status::unreadable, {}, 0},
        {"frames the chunk table does not count", mp4(sampleEntry("vp09", 320, 180), {vp9Key(8000, 8000)}, Layout::unplacedFrames), Status::unreadable, {}, 0},
        {"a frame past the end of the file", mp4(avc({small}), {slice(), slice()}, Layout::framePastTheEnd), Status::unreadable, {320, 180}, 1},
        {"frames that overlap", mp4(avc({small}), {slice(), slice()}, Layout::overlapping), Status::unreadable, {320, 180}, 0},
        {"fragments, small", fragmented(sampleEntry("vp09", 320, 180), {{vp9Key(320, 180), vp9InterRefSize()}, {vp9Key(1920, 1080)}}), Status::fine, {1920, 1080}},
        {"fragments, a later one grows past the bound", fragmented(sampleEntry("vp09", 320, 180), {{vp9Key(320, 180)}, {vp9InterRefSize(), vp9Key(8000, 8000)}}), Status::tooLarge, {8000, 8000}, 2},
        {"fragments, H.264 whose SPS grows in a later one", fragmented(avc({small}), {{slice()}, {slice(), sps(8000, 8000) + slice()}}), Status::tooLarge, {8000, 8000}, 2},
        {"a fragment whose frames go back before earlier ones", fragmented(sampleEntry("vp09", 320, 180), {{vp9Key(320, 180)}, {vp9Key(8000, 8000)}}, Fragments::goingBack), Status::unreadable, {}, 1},
        {"a fragment before the index", fragmented(sampleEntry("vp09", 320, 180), {{vp9Key(8000, 8000)}}, Fragments::beforeTheIndex), Status::unreadable, {}, 0},
        {"a second index", mp4(sampleEntry("vp09", 320, 180), {vp9Key(320, 180)}, Layout::secondIndex), Status::unreadable, {320, 180}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray &bytes = c.video.bytes;
        const Walk whole = walk(bytes, bytes.size(), true);
        EXPECT_EQ(whole.status, c.status);
        // For unreadable videos the `largest` given in a case is not compared.
        if (c.status != Status::unreadable) {
            EXPECT_EQ(whole.largest, c.largest);
        }
        if (c.status == Status::fine)
            EXPECT_EQ(whole.safe, bytes.size()) << "all of a sound video is safe";
        else
            EXPECT_LT(whole.safe, bytes.size()) << "nothing past the refused frame is safe";
        // Frames are known from the index on: the refused one and those after it stay unsafe.
        if (c.refusedFrame >= 0) {
            // The frame's real offset is the bound when the index comes first. When the index is
            // last, the bound is the start of the index: the frames' bytes may already count as
            // safe by then, but not the index that is needed to find them.
            EXPECT_LE(whole.safe, std::max(c.video.indexAt, c.video.frameOffsets[c.refusedFrame]));
        }
    }
}

// As a file arrives in small pieces, what is safe grows only over its index and frames once
// they are whole and checked.
TEST(VideoFramesTest, AnMp4FrameStillArrivingIsNotSafe)
{
    // Four frames: two of 320 x 180, one that grows to 1000 x 1000 within the bound, and one of
    // 8000 x 8000. Thus growth alone must not stop the count before the last frame.
    const QByteArray small = sps(320, 180);
    const Mp4 video = mp4(avc({small}), {slice(), small + slice(), sps(1000, 1000) + slice(), sps(8000, 8000) + slice()});
    QByteArray copy = video.bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    VideoFrames frames(kSide, kPixels);
    // The index ends where the mdat box begins, and that box has 8 bytes of header before its
    // first frame.
    const qint64 moovEnd = video.frameOffsets.front() - 8;
    qint64 before = 0;
    // Starts with no bytes at all and adds 3 at a time. The min() makes the last round exactly the
    // full length, on which the loop breaks after its checks.
    for (qint64 available = 0;; available = std::min<qint64>(available + 3, video.bytes.size())) {
        SCOPED_TRACE(available);
        const qint64 safe = frames.advance(buffer, available, false);
        // The same VideoFrames is used all the way, and bytes once handed on cannot be taken back,
        // so the count must never shrink.
        ASSERT_GE(safe, before);
        before = safe;
        // Until the last byte of the index is there, the count may not go past the start of the
        // index.
        if (available < moovEnd) {
            ASSERT_LE(safe, video.indexAt);
        }
        for (qsizetype i = 0; i < video.frameOffsets.size(); ++i) {
            // The frames lie end to end, so each ends where the next begins, and the last at the
            // end of the file. Until that point is reached, the count may not pass the frame's
            // start.
            const qint64 end = i + 1 < video.frameOffsets.size() ? video.frameOffsets[i + 1] : video.bytes.size();
            if (available < end) {
                ASSERT_LE(safe, video.frameOffsets[i]) << "frame " << i;
            }
        }
        if (available == video.bytes.size())
            break;
    }
    EXPECT_EQ(frames.status(), Status::tooLarge);
    // Equality, not just a bound: everything before the refused frame is handed over, and nothing
    // of it.
    EXPECT_EQ(before, video.frameOffsets.back());
}

// While a block arrives none of it is safe; the bytes before it are.
TEST(VideoFramesTest, ABlockStillArrivingIsNotSafe)
{
    // The same file without a block; its length serves as the offset at which the block starts in
    // `video`.
    const QByteArray head = webm("V_VP8", QByteArray());
    const QByteArray video = webm("V_VP8", simpleBlock({vp8Key(8000, 8000)}));
    // Each length gets a fresh walk, from no byte of the block up to all but one. The status has
    // to stay fine, because a block that is still arriving is no reason to refuse.
    for (qint64 available = head.size(); available < video.size(); ++available) {
        const Walk partial = walk(video, available, false);
        ASSERT_EQ(partial.status, Status::fine) << available;
        ASSERT_LE(partial.safe, head.size()) << available;
    }
    // With the block whole, its size is refused at once, though the file has not been declared
    // complete.
    EXPECT_EQ(walk(video, video.size(), false).status, Status::tooLarge);
    EXPECT_EQ(walk(video, video.size() - 1, true).status, Status::unreadable) << "a complete file cut inside a block";
}

// Hostile indexes: each is a file whose frames a demuxer hands the decoder unchecked, or
// with a size past the bound; the check refuses it.

// A JPEG whose frame header tells `side` x `side`.
QByteArray jpegFrame(int side)
{
    // `side` goes in twice as a 16-bit number, so 65,535 is the most it can tell; 16000 becomes 3E
    // 80.
    return QByteArray::fromHex("ffd8ffc0001108") + be16(side) + be16(side) + QByteArray::fromHex("03012200021101031101ffd9");
}

// A track `id` of handler `handler`, with the sample tables given.
QByteArray track(quint32 id, const QByteArray &stbl, const char *handler = "vide")
{
    // Like videoTrack(), but with the id and handler open, so that a file can hold two tracks,
    // sound or a repeated id.
    return box("trak", box("tkhd", QByteArray(12, '\0') + be32(id) + QByteArray(60, '\0') + be32(320 << 16) + be32(180 << 16))
                           + box("mdia", box("hdlr", be32(0) + be32(0) + handler + QByteArray(12, '\0'))
                                             + box("minf", box("stbl", stbl))));
}

// Sample tables: `count` entries, a chunk per frame at `dataAt`, frame i of description `descriptions[i]`.
QByteArray tables(const QByteArray &entries, int count, const QList<QByteArray> &frames, qint64 dataAt, const QList<int> &descriptions)
{
    QByteArray sizes = be32(0) + be32(0) + be32(quint32(frames.size()));
    QByteArray chunks = be32(0) + be32(quint32(frames.size()));
    // One entry for each chunk, unlike the single entry in mp4(), so that each frame can name its
    // own description.
    QByteArray stsc = be32(0) + be32(quint32(frames.size()));
    qint64 at = dataAt;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        sizes += be32(quint32(frames[i].size()));
        chunks += be32(quint32(at));
        // Chunks and descriptions are numbered from 1. A frame without a value in `descriptions`
        // gets description 1.
        stsc += be32(quint32(i + 1)) + be32(1) + be32(quint32(descriptions.value(i, 1)));
        at += frames[i].size();
    }
    return box("stsd", be32(0) + be32(quint32(count)) + entries) + box("stsz", sizes) + box("stsc", stsc) + box("stco", chunks);
}

// ftyp, the frames in an mdat, then the index `moovBody(dataAt)` makes.
QByteArray indexLast(const QList<QByteArray> &frames, const std::function<QByteArray(qint64)> &moovBody)
{
    const QByteArray ftyp = box("ftyp", "isom" + be32(0x200) + "isomiso2mp41");
    const QByteArray data = frames.join();
    // With the frames ahead of the index their place is known from the start: after ftyp and the 8
    // bytes of the mdat header. The index can be as long as it likes without moving them.
    return ftyp + box("mdat", data) + box("moov", box("mvhd", QByteArray(100, '\0')) + moovBody(ftyp.size() + 8));
}

// A fragmented file: an index of `tracks` (+ a trex for track 1), then one fragment with a
// traf of `tfhdFlagsAndId` (+ fields) and a trun placing `frames` right after the moof.
QByteArray oneFragment(const QByteArray &tracks, const QByteArray &tfhdBody, const QList<QByteArray> &frames, bool dataOffset = true)
{
    const QByteArray trex = box("trex", be32(0) + be32(1) + be32(1) + be32(0) + be32(0) + be32(0));
    QByteArray out = box("ftyp", "iso6" + be32(0) + "iso6dash") + box("moov", box("mvhd", QByteArray(100, '\0')) + tracks + box("mvex", trex));
    QByteArray sizes;
    for (const QByteArray &f : frames)
        sizes += be32(quint32(f.size()));
    const auto moof = [&](qint32 offset) {
        const QByteArray trun = dataOffset ? box("trun", be32(0x201) + be32(quint32(frames.size())) + be32(quint32(offset)) + sizes)
                                           : box("trun", be32(0x200) + be32(quint32(frames.size())) + sizes);
        return box("moof", box("mfhd", be32(0) + be32(1)) + box("traf", box("tfhd", tfhdBody) + trun));
    };
    // Built twice, first to learn its length and then with the offset that leads past it and the
    // mdat header to the first frame.
    out += moof(qint32(moof(0).size() + 8)) + box("mdat", frames.join());
    return out;
}

QByteArray emptyTables(const QByteArray &entries, int count = 1)
{
    const QByteArray empty = be32(0) + be32(0);
    return box("stsd", be32(0) + be32(quint32(count)) + entries) + box("stsz", empty + be32(0)) + box("stsc", empty) + box("stco", empty);
}

void expectRefused(const QByteArray &video, const char *what)
{
    const Walk whole = walk(video, video.size(), true);
    // Either refusal will do, unreadable or too large, as long as the file is not fine.
    EXPECT_NE(whole.status, Status::fine) << what << ": passed whole, safe " << whole.safe << " of " << video.size();
    QByteArray copy = video;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // What the header check says is printed for comparison and has no expectation, since these
    // files are made to show a harmless header.
    const VideoHeader header = readVideoHeader(buffer, video.size(), true);
    std::cout << "[probe] " << what << ": header status " << int(header.status) << " size " << header.frameSize.width() << "x"
              << header.frameSize.height() << ", frames status " << int(whole.status) << " safe " << whole.safe << "/" << video.size() << "\n";
}

// A video track whose codec is not read: its frames reach the decoder unchecked.
TEST(VideoFramesHostileMp4, VideoTrackOfAnotherCodecIsRefused)
{
    for (const char *codec : {"jpeg", "mjpa", "png ", "mp4v", "av01", "raw "}) {
        // The header tells 320 x 180 while the picture inside tells 16000 x 16000, so a check that
        // trusted the sample entry would pass it.
        const QByteArray video = indexLast({jpegFrame(16000)}, [&](qint64 dataAt) {
            return track(1, tables(sampleEntry(codec, 320, 180), 1, {jpegFrame(16000)}, dataAt, {1}));
        });
        expectRefused(video, codec);
    }
}

// A checked track whose chunks switch to a second description the check does not read.
TEST(VideoFramesHostileMp4, ChunksOfAnUnreadDescriptionAreRefused)
{
    const QByteArray big = sps(8192, 8192) + slice();
    // avc1 then mp4v; the second chunk names the mp4v entry.
    const QByteArray two = indexLast({slice(), jpegFrame(16000)}, [&](qint64 dataAt) {
        // The list {1, 2} gives the first chunk to avc1 and the second to mp4v. Reading the first
        // description alone would leave the second frame unchecked.
        return track(1, tables(avc({sps(320, 180)}) + sampleEntry("mp4v", 320, 180), 2, {slice(), jpegFrame(16000)}, dataAt, {1, 2}));
    });
    expectRefused(two, "avc1 + mp4v, chunk 2 of mp4v");
    // 256 small avc1 entries, then a 257th with a huge avcC SPS, named by the only chunk.
    QByteArray entries;
    // The small entries come first so that the large one is number 257. A reader that stops early
    // never sees it, and one that keeps the number in a byte gets 1, a small entry.
    for (int i = 0; i < 256; ++i)
        entries += avc({sps(320, 180)});
    entries += avc({sps(8192, 8192)});
    const QByteArray many = indexLast({big}, [&](qint64 dataAt) { return track(1, tables(entries, 257, {big}, dataAt, {257})); });
    expectRefused(many, "257th avc1 entry");
}

// Parameter sets the decoder reads from the config besides those in the SPS slots.
TEST(VideoFramesHostileMp4, SequenceSetsInOtherConfigSlotsAreRefused)
{
    // avcC: one small SPS, then a "PPS" slot holding an SPS unit (type 7) of 8192 x 8192.
    const QByteArray small = sps(320, 180);
    const QByteArray large = sps(8192, 8192);
    // 0xE1 announces one sequence set, the small one. The 1 after it announces one picture set,
    // and in that slot goes the large unit, whose own header still says type 7.
    const QByteArray config = QByteArray::fromHex("01640028ff") + char(0xE1) + be16(int(small.size() - 4)) + small.mid(4) + char(1)
                              + be16(int(large.size() - 4)) + large.mid(4);
    const QByteArray avcEntry = sampleEntry("avc1", 320, 180, box("avcC", config));
    const QByteArray h264 = indexLast({slice()}, [&](qint64 dataAt) { return track(1, tables(avcEntry, 1, {slice()}, dataAt, {1})); });
    expectRefused(h264, "avcC PPS slot holding an SPS");
    // hvcC: an array typed PPS (34) holding an SPS unit (type 33) of 8192 x 8192.
    const QByteArray hsps = hevcSps(8192, 8192);
    // The array says type 34, but the unit keeps its header of type 33. The slot and the unit
    // therefore disagree, and the frame itself tells no size that would give it away.
    const QByteArray hconfig = QByteArray(21, '\1') + char(0x0F) + char(1) + char(0x80 | 34) + be16(1) + be16(int(hsps.size() - 4)) + hsps.mid(4);
    const QByteArray hevcEntry = sampleEntry("hvc1", 320, 180, box("hvcC", hconfig));
    const QByteArray h265 = indexLast({hevcSlice()}, [&](qint64 dataAt) { return track(1, tables(hevcEntry, 1, {hevcSlice()}, dataAt, {1})); });
    expectRefused(h265, "hvcC PPS array holding an SPS");
}

// Fragments whose frames the check leaves unread.
TEST(VideoFramesHostileMp4, FragmentFramesOfAnUnreadDescriptionOrTrackAreRefused)
{
    // The large set travels in the frame itself, so the index shows nothing but 320 x 180.
    const QByteArray inBand = sps(8192, 8192) + slice();
    const QByteArray checked = track(1, emptyTables(avc({sps(320, 180)})));
    // tfhd names description 2 of a track with one.
    expectRefused(oneFragment(checked, be32(0x20002) + be32(1) + be32(2), {inBand}), "tfhd description 2 of 1");
    // Descriptions count from 1, so 0 names none. The added flag 2 in 0x20002 is what makes the
    // field present.
    expectRefused(oneFragment(checked, be32(0x20002) + be32(1) + be32(0), {inBand}), "tfhd description 0");
    // A second trak with the same id and an unread codec.
    const QByteArray twin = track(1, emptyTables(sampleEntry("mp4v", 320, 180)));
    expectRefused(oneFragment(checked + twin, be32(0x20000) + be32(1), {inBand}), "two traks of id 1");
}

// A track fragment without frames between two with frames: the next one's data starts at
// the fragment's start again, as demuxers read it, not after the first one's frames (there
// an honest copy waits while the demuxer reads a frame of 8000 x 8000).
TEST(VideoFramesHostileMp4, AFragmentAfterOneWithoutFramesIsPlacedWhereDemuxersReadIt)
{
    const QByteArray tracks = track(1, emptyTables(sampleEntry("vp09", 320, 180)))
                              + track(2, emptyTables(box("Opus", QByteArray(28, '\0'))), "soun");
    const QByteArray trex = box("trex", be32(0) + be32(1) + be32(1) + be32(0) + be32(0) + be32(0))
                            + box("trex", be32(0) + be32(2) + be32(1) + be32(0) + be32(0) + be32(0));
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')) + tracks + box("mvex", trex));
    constexpr int kFrame = 64;
    constexpr int kSound = 32;
    // Both frames are padded to 64 bytes, so the size in the index fits whichever of them a reader
    // lands on.
    const QByteArray large = vp9Key(8000, 8000).leftJustified(kFrame, '\0');
    const QByteArray honest = vp9Key(320, 180).leftJustified(kFrame, '\0');
    const auto run = [](qint32 offset, int size) { return box("trun", be32(0x201) + be32(1) + be32(quint32(offset)) + be32(quint32(size))); };
    // Three track fragments: sound, one of the sound track without any frames, then the video.
    // None of them sets the flag that makes the moof the base, so where the third one's offsets
    // start depends on how the empty one is treated.
    const auto moof = [&](qint32 sound, qint32 video) {
        return box("moof", box("mfhd", be32(0) + be32(1)) + box("traf", box("tfhd", be32(0) + be32(2)) + run(sound, kSound))
                               + box("traf", box("tfhd", be32(0) + be32(2)))
                               + box("traf", box("tfhd", be32(0) + be32(1)) + run(video, kFrame)));
    };
    // From the fragment's start: the sound at p, the large frame right after it, the honest
    // copy where the sound's end plus the same offset leads.
    const qint32 p = qint32(moof(0, 0).size() + 8);
    const qint32 video = p + kSound;
    // Counted from the moof, the sound is at p, the large frame at p + 32, and p - 32 bytes of
    // filler bring the honest frame to 2p + 64. That is the sound's end, p + 32, plus the video's
    // offset of p + 32, so a wrong base finds a harmless frame there.
    const QByteArray data = QByteArray(kSound, 's') + large + QByteArray(p + kSound - kFrame, 'g') + honest;
    const QByteArray file = box("ftyp", "iso6" + be32(0) + "iso6dash") + moov + moof(p, video) + box("mdat", data);
    const Walk whole = walk(file, file.size(), true);
    // Too large, not merely refused: this shows that the frame of 8000 x 8000 was the one read.
    EXPECT_EQ(whole.status, Status::tooLarge) << "safe " << whole.safe << " of " << file.size();

    // The fragments' defaults before the tracks they are of: a video within the bound, all safe.
    const QByteArray defaultsFirst = box("moov", box("mvhd", QByteArray(100, '\0')) + box("mvex", trex) + tracks);
    // One video frame straight after the header, so here the base is not in question and the order
    // inside the index is what is tested.
    const auto single = [&](qint32 offset) {
        return box("moof", box("mfhd", be32(0) + be32(1)) + box("traf", box("tfhd", be32(0) + be32(1)) + run(offset, kFrame)));
    };
    const QByteArray within = box("ftyp", "iso6" + be32(0) + "iso6dash") + defaultsFirst + single(qint32(single(0).size() + 8))
                             + box("mdat", honest);
    const Walk fine = walk(within, within.size(), true);
    EXPECT_EQ(fine.status, Status::fine);
    EXPECT_EQ(fine.safe, within.size());
}

// A compressed index (cmov) the check cannot see into, beside a harmless track.
TEST(VideoFramesHostileMp4, CompressedIndexIsRefused)
{
    const QByteArray frame = vp9Key(16000, 16000);
    const QByteArray video = indexLast({frame}, [&](qint64 dataAt) {
        // A complete index for the large frame, with true offsets, which goes into the file only
        // in compressed form.
        const QByteArray real = box("moov", box("mvhd", QByteArray(100, '\0')) + track(1, tables(sampleEntry("vp09", 320, 180), 1, {frame}, dataAt, {1})));
        const QByteArray decoy = track(2, emptyTables(sampleEntry("vp09", 320, 180)));
        // The visible track has no frames, so on its own it would give no cause for refusal.
        // qCompress() puts the unpacked length in 4 bytes, high byte first, before the zlib data,
        // which is the layout a cmvd box has.
        return decoy + box("cmov", box("dcom", "zlib") + box("cmvd", qCompress(real)));
    });
    expectRefused(video, "cmov");
}

} // namespace
