/*
 * Finds a video's frame size from its container header alone, working on however much of the file
 * has arrived. The first four bytes choose a walk over Matroska elements or MP4 boxes; each walk
 * hops from header to header until it meets the track list, then reads that whole and takes the
 * largest width and height of its video tracks. Reads go through one bounded view of the file,
 * which also decides whether missing bytes mean "ask again" or "unreadable". Nothing is kept
 * between calls, so each call starts again at byte 0.
 */
#include "logic/utils/video_header.h"

#include <QByteArray>
#include <QIODevice>

#include "logic/utils/ebml.h"
#include "logic/utils/iso_boxes.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace {

using namespace ebml;
using namespace isobmff;
using Status = VideoHeader::Status;
// Stands in for the end of a segment that gives no usable size. Sizes are held to half of it,
// which leaves room to add a position and a header length within qint64.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Bytes of the file as far as it has arrived.
class Bytes {
public:
    Bytes(QIODevice &file, qint64 available, bool complete) : _file(file), _available(available), _complete(complete) {}

    qint64 available() const { return _available; }
    bool complete() const { return _complete; }
    // What a read past what has arrived means.
    Status missing() const { return _complete ? Status::unreadable : Status::needMore; }

    // Up to `length` bytes at `offset`, fewer at what has arrived.
    QByteArray at(qint64 offset, qint64 length) const
    {
        // An empty array covers both an offset not reached yet and a failed seek; callers notice
        // by the length they get.
        if (offset < 0 || offset >= _available || !_file.seek(offset))
            return {};
        // Cut to what has arrived: with 100 bytes available, 12 asked for at offset 96 give 4. The
        // test above keeps the difference positive.
        return _file.read(std::min(length, _available - offset));
    }

private:
    // Borrowed, and its position moves with each read, so at() seeks every time instead of relying
    // on where the last read ended.
    QIODevice &_file;
    qint64 _available;
    bool _complete;
};

// Sides are cut to kMaxSide before the cast to int. Without that a declared width of 2^32 + 16
// could turn into 16 and pass a caller's bound; cut, it is 1048576. For other statuses frameSize
// stays an invalid QSize.
VideoHeader answer(Status status, quint64 width = 0, quint64 height = 0)
{
    VideoHeader header;
    header.status = status;
    if (status == Status::known)
        header.frameSize = QSize(int(std::min<quint64>(width, VideoHeader::kMaxSide)),
                                 int(std::min<quint64>(height, VideoHeader::kMaxSide)));
    return header;
}

// ---- Matroska -----------------------------------------------------------------------

constexpr quint32 kEbml = 0x1A45DFA3;
constexpr quint32 kSegment = 0x18538067;
constexpr quint32 kTracks = 0x1654AE6B;
constexpr quint32 kCluster = 0x1F43B675;
constexpr quint32 kTrackEntry = 0xAE;
constexpr quint32 kVideo = 0xE0;
constexpr quint32 kPixelWidth = 0xB0;
constexpr quint32 kPixelHeight = 0xBA;
// Takes the body of Tracks. One budget is handed to the nested walks, so deep nesting does not get
// a fresh allowance at each level. Sides are maximised separately: tracks of 1920x1080 and
// 1080x1920 answer 1920x1920, which covers both.
VideoHeader matroskaTracks(const QByteArray &tracks)
{
    const auto *p = reinterpret_cast<const uchar *>(tracks.constData());
    int budget = VideoHeader::kMaxElements;
    quint64 width = 0;
    quint64 height = 0;
    const bool wellFormed = forEachElement(p, tracks.size(), budget, [&](quint32 id, const uchar *data, qint64 size) {
        if (id != kTrackEntry)
            return true;
        return forEachElement(data, size, budget, [&](quint32 id, const uchar *data, qint64 size) {
            if (id != kVideo)
                return true;
            quint64 w = 0;
            quint64 h = 0;
            const bool read = forEachElement(data, size, budget, [&](quint32 id, const uchar *data, qint64 size) {
                if (id == kPixelWidth)
                    return elementUint(data, size, w);
                if (id == kPixelHeight)
                    return elementUint(data, size, h);
                return true;
            });
            // A video track without a full size fails the whole list; skipping it would let
            // another track's size speak for it.
            if (!read || w == 0 || h == 0)
                return false;
            width = std::max(width, w);
            height = std::max(height, h);
            return true;
        });
    });
    // Each accepted video track has two nonzero sides, so a width of 0 alone means that there was
    // none.
    if (!wellFormed || width == 0)
        return answer(Status::unreadable);
    return answer(Status::known, width, height);
}

// The header of the element at `pos`, or the status to answer.
Status headerAt(const Bytes &bytes, qint64 pos, ElementHeader &h)
{
    // 12 bytes hold the longest header: a 4-byte id and an 8-byte size. Near the end of what has
    // arrived fewer come back, and bytes.missing() then settles the status.
    const QByteArray head = bytes.at(pos, 12);
    bool malformed = false;
    if (elementHeader(reinterpret_cast<const uchar *>(head.constData()), head.size(), h, malformed))
        return Status::known;
    return malformed ? Status::unreadable : bytes.missing();
}

VideoHeader matroska(const Bytes &bytes)
{
    ElementHeader h;
    if (const Status s = headerAt(bytes, 0, h); s != Status::known)
        return answer(s);
    if (h.id != kEbml || h.size == kUnknownSize || h.size > quint64(kMax / 2))
        return answer(Status::unreadable);
    // An element's size leaves out its own header, so both are added; MP4 box sizes further down
    // include it.
    qint64 pos = h.length + qint64(h.size);
    if (const Status s = headerAt(bytes, pos, h); s != Status::known)
        return answer(s);
    if (h.id != kSegment)
        return answer(Status::unreadable);
    pos += h.length;
    const qint64 segmentEnd = h.size == kUnknownSize || h.size > quint64(kMax / 2) ? kMax : pos + qint64(h.size);
    for (int n = 0; n < VideoHeader::kMaxElements && pos < segmentEnd; ++n) {
        if (const Status s = headerAt(bytes, pos, h); s != Status::known)
            return answer(s);
        // Frames before the tracks, or a child whose end is not given.
        if (h.id == kCluster || h.size == kUnknownSize || h.size > quint64(segmentEnd - pos - h.length))
            return answer(Status::unreadable);
        if (h.id == kTracks) {
            // Tested before arrival, so that an oversized list is refused at once instead of after
            // waiting for all of it.
            if (h.size > quint64(VideoHeader::kMaxIndexBytes))
                return answer(Status::unreadable);
            if (pos + h.length + qint64(h.size) > bytes.available())
                return answer(bytes.missing());
            return matroskaTracks(bytes.at(pos + h.length, qint64(h.size)));
        }
        pos += h.length + qint64(h.size);
    }
    // Past the segment or past the elements a header may take.
    return answer(Status::unreadable);
}

// ---- MP4 / QuickTime ----------------------------------------------------------------

struct TrackSize {
    bool video = false;
    // 0 until a box gives a side; mp4Index refuses a video track that still has one.
    quint64 width = 0;
    quint64 height = 0;
};

// False fails the whole index. The handler is read first, because tracks other than video need no
// size. A missing tkhd or stsd is no failure here: the two complement each other, and the larger
// side wins, so 1440x1080 coded and 1920x1080 shown give 1920x1080.
bool readTrack(const uchar *p, qint64 n, int &budget, TrackSize &track)
{
    const uchar *mdia = nullptr;
    qint64 mdiaSize = 0;
    const uchar *hdlr = nullptr;
    qint64 hdlrSize = 0;
    if (!childBox(p, n, budget, fourcc("mdia"), mdia, mdiaSize) || !childBox(mdia, mdiaSize, budget, fourcc("hdlr"), hdlr, hdlrSize))
        return false;
    // version and flags, pre_defined, handler_type
    if (hdlrSize < 12)
        return false;
    track.video = bigEndian(hdlr + 8, 4) == fourcc("vide");
    if (!track.video)
        return true;
    const uchar *tkhd = nullptr;
    qint64 tkhdSize = 0;
    if (childBox(p, n, budget, fourcc("tkhd"), tkhd, tkhdSize) && tkhdSize >= 1) {
        // Width and height in 16.16 after the times, the matrix and the rest.
        const qint64 at = tkhd[0] == 1 ? 88 : 76;
        if (tkhdSize >= at + 8) {
            // Adding 0xFFFF rounds a fraction up: 1919.5 is 0x077F8000 and becomes 1920, so a
            // shown size is not understated.
            track.width = std::max(track.width, (bigEndian(tkhd + at, 4) + 0xFFFF) >> 16);
            track.height = std::max(track.height, (bigEndian(tkhd + at + 4, 4) + 0xFFFF) >> 16);
        }
    }
    const uchar *minf = nullptr, *stbl = nullptr, *stsd = nullptr;
    qint64 minfSize = 0, stblSize = 0, stsdSize = 0;
    if (childBox(mdia, mdiaSize, budget, fourcc("minf"), minf, minfSize)
        && childBox(minf, minfSize, budget, fourcc("stbl"), stbl, stblSize)
        && childBox(stbl, stblSize, budget, fourcc("stsd"), stsd, stsdSize)) {
        // version and flags, entry count, then the entries: a visual one has its coded
        // width and height after 6 reserved bytes, a reference index and 16 more bytes.
        if (stsdSize < 8)
            return false;
        const bool read = forEachBox(stsd + 8, stsdSize - 8, budget, [&](quint32, const uchar *entry, qint64 size) {
            // Shorter entries cannot hold the height's last byte at offset 27 and add no size.
            if (size >= 28) {
                track.width = std::max<quint64>(track.width, bigEndian(entry + 24, 2));
                track.height = std::max<quint64>(track.height, bigEndian(entry + 26, 2));
            }
            return true;
        });
        if (!read)
            return false;
    }
    return true;
}

VideoHeader mp4Index(const QByteArray &moov)
{
    int budget = VideoHeader::kMaxElements;
    quint64 width = 0;
    quint64 height = 0;
    const bool read = forEachBox(reinterpret_cast<const uchar *>(moov.constData()), moov.size(), budget,
                                 [&](quint32 type, const uchar *data, qint64 size) {
                                     if (type != fourcc("trak"))
                                         return true;
                                     TrackSize track;
                                     if (!readTrack(data, size, budget, track))
                                         return false;
                                     // Same rule as for Matroska: one video track of unknown size
                                     // makes the answer unreadable, whatever the others say.
                                     if (track.video && (track.width == 0 || track.height == 0))
                                         return false;
                                     width = std::max(width, track.width);
                                     height = std::max(height, track.height);
                                     return true;
                                 });
    if (!read || width == 0)
        return answer(Status::unreadable);
    return answer(Status::known, width, height);
}

// Walks the top-level boxes up to moov. Media data is skipped by its size without being read, so
// when moov comes after it, the header read at the new position finds nothing yet and the answer
// is needMore until the download gets there.
VideoHeader mp4(const Bytes &bytes)
{
    qint64 pos = 0;
    for (int n = 0; n < VideoHeader::kMaxElements; ++n) {
        const QByteArray head = bytes.at(pos, 16);
        BoxHeader h;
        bool malformed = false;
        if (!boxHeader(reinterpret_cast<const uchar *>(head.constData()), head.size(), h, malformed))
            return answer(malformed ? Status::unreadable : bytes.missing());
        // Only the first box must be of a known type, which turns away files of another format
        // before their bytes are followed as sizes. Unknown boxes later on are skipped.
        if (n == 0 && !isTopLevelBox(h.type))
            return answer(Status::unreadable);
        if (h.type == fourcc("moov")) {
            // A size of 0 runs to the end of the file.
            if (h.size == 0 && !bytes.complete())
                return answer(Status::needMore);
            // This size counts the box header: moov at 1000 in a complete file of 5000 bytes is
            // 4000 long, and the header's length is taken off before its children are read.
            const quint64 size = h.size == 0 ? quint64(bytes.available() - pos) : h.size;
            if (size > quint64(VideoHeader::kMaxIndexBytes))
                return answer(Status::unreadable);
            if (pos + qint64(size) > bytes.available())
                return answer(bytes.missing());
            return mp4Index(bytes.at(pos + h.length, qint64(size) - h.length));
        }
        // Anything else running to the end leaves no room for the index.
        if (h.size == 0 || h.size > quint64(kMax / 2) - quint64(pos))
            return answer(Status::unreadable);
        pos += qint64(h.size);
    }
    return answer(Status::unreadable);
}

} // namespace

VideoHeader readVideoHeader(QIODevice &file, qint64 available, bool complete)
{
    const Bytes bytes(file, available, complete);
    const QByteArray start = bytes.at(0, 8);
    // Eight bytes are the shortest box header; a complete file with fewer is unreadable.
    if (start.size() < 8)
        return answer(bytes.missing());
    if (bigEndian(reinterpret_cast<const uchar *>(start.constData()), 4) == kEbml)
        return matroska(bytes);
    return mp4(bytes);
}
