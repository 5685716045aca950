/*
 * Lists where the video frames of an MP4 file lie, with the codec and sequence parameter sets they
 * need, without decoding any. readMp4Index() walks the movie index and hands each track to Reader,
 * which reads its sample descriptions and then its frame tables. readMp4Fragment() does the same
 * for one fragment and relies on the tracks and defaults gathered in that index, so it comes
 * second. A budget of boxes bounds each walk, and frames that are too large, too many or
 * overlapping end in an error text.
 */
#include "logic/utils/mp4_index.h"

#include "logic/utils/iso_boxes.h"
#include "logic/utils/video_header.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <optional>

using namespace isobmff;

namespace {

constexpr qint64 kMaxOffset = qint64(1) << 62;
// A visual sample entry's boxes follow its fixed fields.
constexpr qint64 kVisualEntryBytes = 78;

struct Box {
    const uchar *data = nullptr;
    qint64 size = 0;
};

// childBox() walks on to the end after a match, so a malformed later sibling also gives none, and
// each lookup spends budget on every child it passes.
std::optional<Box> child(const Box &parent, int &budget, const char (&type)[5])
{
    Box box;
    if (!parent.data || !childBox(parent.data, parent.size, budget, fourcc(type), box.data, box.size))
        return std::nullopt;
    return box;
}

// `count` units at `at`, each after its 16-bit length, kept in `into` when given; false when
// they run past `n`.
bool readUnits(const uchar *p, qint64 n, qint64 &at, int count, QList<QByteArray> *into)
{
    for (int i = 0; i < count; ++i) {
        if (n - at < 2)
            return false;
        const qint64 length = qint64(bigEndian(p + at, 2));
        at += 2;
        if (length > n - at)
            return false;
        if (into)
            into->append(QByteArray(reinterpret_cast<const char *>(p + at), int(length)));
        at += length;
    }
    return true;
}

// An avcC or hvcC: its NAL length and its SPS units; false when malformed.
bool readCodecConfig(const Box &config, Mp4Index::Entry &entry)
{
    const uchar *p = config.data;
    const qint64 n = config.size;
    const bool avc = entry.codec == Mp4Index::Codec::h264;
    if (n < (avc ? 6 : 23) || p[0] != 1)
        return false;
    // The low two bits hold the length less one, so 0xFF gives 4; a length of 3 is not allowed by
    // the format.
    entry.nalLength = (p[avc ? 4 : 21] & 3) + 1;
    if (entry.nalLength == 3)
        return false;
    // Every unit, whatever slot holds it: a decoder goes by each unit's own type.
    QList<QByteArray> units;
    if (avc) {
        // The SPS list is followed by a one-byte PPS count and its list. The bound is tested
        // before the count is read, and at++ steps past that byte before readUnits() uses the
        // position.
        qint64 at = 6;
        if (!readUnits(p, n, at, p[5] & 0x1F, &units) || at >= n || !readUnits(p, n, at, p[at++], &units))
            return false;
    } else {
        // Arrays of units, each labelled with a type.
        qint64 at = 23;
        for (int i = 0; i < p[22]; ++i) {
            if (n - at < 3)
                return false;
            const int count = int(bigEndian(p + at + 1, 2));
            at += 3;
            if (!readUnits(p, n, at, count, &units))
                return false;
        }
    }
    for (const QByteArray &unit : units) {
        const uchar first = unit.isEmpty() ? 0 : uchar(unit[0]);
        // The type is the low five bits in H.264 (0x67 gives 7) and the six bits below the top one
        // in HEVC (0x42 gives 33). An empty unit counts as type 0 and is dropped.
        if (avc ? (first & 0x1F) == 7 : ((first >> 1) & 0x3F) == 33)
            entry.sequenceSets.append(unit);
    }
    return true;
}

// Sorts `samples` by offset; false when two overlap.
bool inOrder(QList<Mp4Index::Sample> &samples)
{
    std::stable_sort(samples.begin(), samples.end(), [](const auto &a, const auto &b) { return a.offset < b.offset; });
    // Once sorted, comparing neighbours is enough. A frame at 100 of 50 bytes allows the next at
    // 150 but not at 149.
    for (qsizetype i = 1; i < samples.size(); ++i)
        if (samples[i].offset < samples[i - 1].offset + samples[i - 1].size)
            return false;
    return true;
}

// Appends a frame of `entry`; false with `error` when it is too large or lies past any file.
bool place(QList<Mp4Index::Sample> &samples, int entry, quint64 offset, quint64 size, QString &error)
{
    if (size > quint64(Mp4Index::kMaxSampleBytes)) {
        error = QStringLiteral("a frame of %1 bytes").arg(size);
        return false;
    }
    // Compared unsigned, before the cast: a position that went below zero has wrapped to a huge
    // number and is refused here.
    if (offset > quint64(kMaxOffset)) {
        error = QStringLiteral("a frame past the end of the video");
        return false;
    }
    samples.append({qint64(offset), qint64(size), entry});
    return true;
}

// Builds one index over all tracks of a file. Its methods return false to stop the box walk that
// called them, and fail() records why.
class Reader {
public:
    Mp4Index index;

    bool track(const Box &trak)
    {
        quint32 id = 0;
        // Version 1 stores two 8-byte times before the id instead of 4-byte ones, so the id starts
        // at 20 rather than 12; 24 bytes cover both. Without a readable header the id stays 0, so
        // a second such track is refused as a duplicate.
        if (const std::optional<Box> tkhd = child(trak, _budget, "tkhd"); tkhd && tkhd->size >= 24)
            id = quint32(bigEndian(tkhd->data + (tkhd->data[0] == 1 ? 20 : 12), 4));
        if (_ids.contains(id))
            return fail(QStringLiteral("two tracks of one id"));
        _ids.insert(id);
        const std::optional<Box> mdia = child(trak, _budget, "mdia");
        // A track the demuxer plays as video, by its handler (one without is taken for video).
        const std::optional<Box> hdlr = mdia ? child(*mdia, _budget, "hdlr") : std::nullopt;
        // A handler too short to read counts as video as well, the stricter case: a video track
        // with an unknown codec is refused below.
        const bool video = !hdlr || hdlr->size < 12 || bigEndian(hdlr->data + 8, 4) == fourcc("vide");
        const std::optional<Box> minf = mdia ? child(*mdia, _budget, "minf") : std::nullopt;
        const std::optional<Box> stbl = minf ? child(*minf, _budget, "stbl") : std::nullopt;
        const std::optional<Box> stsd = stbl ? child(*stbl, _budget, "stsd") : std::nullopt;
        // Any box absent on the way down leads here too, and the track is passed over without
        // frames.
        if (!stsd)
            return true;
        // The description a chunk names, as an index into the entries read, or -1.
        QList<int> descriptions;
        bool unread = false;
        if (stsd->size < 8)
            return fail(QStringLiteral("a malformed sample description"));
        const bool read = forEachBox(stsd->data + 8, stsd->size - 8, _budget, [&](quint32 type, const uchar *data, qint64 size) {
            std::optional<Mp4Index::Codec> codec;
            if (type == fourcc("vp08"))
                codec = Mp4Index::Codec::vp8;
            else if (type == fourcc("vp09"))
                codec = Mp4Index::Codec::vp9;
            else if (type == fourcc("avc1") || type == fourcc("avc3"))
                codec = Mp4Index::Codec::h264;
            else if (type == fourcc("hvc1") || type == fourcc("hev1"))
                codec = Mp4Index::Codec::hevc;
            // A video track's frames of a codec not read here are refused, as the bound
            // cannot be checked for them; other tracks' descriptions pass unread.
            if (!codec && !video) {
                // Holds the place, as chunks name descriptions by position: in a first track with
                // an unknown codec and then vp09, the list is -1, 0 and description 2 finds entry
                // 0.
                descriptions.append(-1);
                return true;
            }
            if (!codec) {
                unread = true;
                return false;
            }
            if (descriptions.size() > 255)
                return false;
            Mp4Index::Entry entry;
            entry.codec = *codec;
            if (entry.codec == Mp4Index::Codec::h264 || entry.codec == Mp4Index::Codec::hevc) {
                const bool avc = entry.codec == Mp4Index::Codec::h264;
                const std::optional<Box> boxes = size >= kVisualEntryBytes ? std::optional<Box>(Box{data + kVisualEntryBytes, size - kVisualEntryBytes}) : std::nullopt;
                const std::optional<Box> config = boxes ? child(*boxes, _budget, avc ? "avcC" : "hvcC") : std::nullopt;
                if (!config || !readCodecConfig(*config, entry))
                    return false;
            }
            // Taken before the append, so it is the new entry's index. Entries are shared by all
            // tracks: after a first track with one, the next track's begin at 1.
            descriptions.append(int(index.entries.size()));
            index.entries.append(entry);
            return true;
        });
        if (unread)
            return fail(QStringLiteral("video frames of a codec whose frame size is not read"));
        if (!read)
            return fail(QStringLiteral("a malformed sample description"));
        // Only the list is set, as a trex read earlier may already have put this track's defaults
        // in the map.
        index.tracks[id].descriptions = descriptions;
        if (std::all_of(descriptions.cbegin(), descriptions.cend(), [](int d) { return d < 0; }))
            return true;
        return samples(*stbl, descriptions);
    }

    bool fail(const QString &error)
    {
        // The first reason wins; callers further out may add a more general one.
        if (index.error.isEmpty())
            index.error = error;
        return false;
    }
    int &budget() { return _budget; }

    // A trex: the defaults of a track's fragments.
    bool defaults(const Box &mvex)
    {
        return forEachBox(mvex.data, mvex.size, _budget, [&](quint32 type, const uchar *data, qint64 size) {
            if (type != fourcc("trex"))
                return true;
            if (size < 24)
                return false;
            // Creates the track when its trak has not been read yet, so the order of the two boxes
            // does not matter.
            Mp4Index::Track &track = index.tracks[quint32(bigEndian(data + 4, 4))];
            track.defaultDescription = bigEndian(data + 8, 4);
            track.defaultSize = bigEndian(data + 16, 4);
            return true;
        });
    }

private:
    // Follows the chunk runs, the chunks in each run and the frames in each chunk, adding sizes to
    // the chunk's offset: a chunk at 1000 with frames of 10 and 20 bytes places them at 1000 and
    // 1010.
    bool samples(const Box &stbl, const QList<int> &descriptions)
    {
        const std::optional<Box> stsz = child(stbl, _budget, "stsz");
        const std::optional<Box> stz2 = stsz ? std::nullopt : child(stbl, _budget, "stz2");
        const std::optional<Box> stco = child(stbl, _budget, "stco");
        const std::optional<Box> co64 = stco ? std::nullopt : child(stbl, _budget, "co64");
        const std::optional<Box> stsc = child(stbl, _budget, "stsc");
        const std::optional<Box> sizes = stsz ? stsz : stz2;
        const std::optional<Box> chunks = stco ? stco : co64;
        if (!sizes || !chunks || !stsc || sizes->size < 12 || chunks->size < 8 || stsc->size < 8)
            return fail(QStringLiteral("a frame table is missing"));
        // Sample sizes: one for all, or a table of fields of 32 bits (stsz) or 4, 8 or 16 (stz2).
        const quint64 fixed = stsz ? bigEndian(sizes->data + 4, 4) : 0;
        const int field = stsz ? (fixed ? 0 : 32) : sizes->data[7];
        const quint64 count = bigEndian(sizes->data + 8, 4);
        // At most count frames are added, so the list never exceeds kMaxSamples and this
        // subtraction cannot wrap. The limit also bounds the loops below.
        if (count > quint64(Mp4Index::kMaxSamples) - quint64(index.samples.size()))
            return fail(QStringLiteral("more frames than a guide video has"));
        // Compared in bits: three 4-bit sizes need 12, so one byte is too few and two are enough.
        if ((field != 0 && field != 4 && field != 8 && field != 16 && field != 32)
            || quint64(sizes->size - 12) * 8 < count * quint64(field))
            return fail(QStringLiteral("a malformed frame size table"));
        const auto sizeOf = [&](quint64 i) -> quint64 {
            const uchar *table = sizes->data + 12;
            switch (field) {
            case 0:
                return fixed;
            case 4:
                // The even frame has the high half: 0x5A gives 5, then 10.
                return (table[i / 2] >> (i % 2 ? 0 : 4)) & 0xF;
            default:
                return bigEndian(table + i * quint64(field / 8), field / 8);
            }
        };
        const int offsetBytes = stco ? 4 : 8;
        const quint64 chunkCount = bigEndian(chunks->data + 4, 4);
        const quint64 runs = bigEndian(stsc->data + 4, 4);
        if (quint64(chunks->size - 8) < chunkCount * offsetBytes || quint64(stsc->size - 8) < runs * 12)
            return fail(QStringLiteral("a malformed frame location table"));
        quint64 sample = 0;
        quint64 previousFirst = 0;
        for (quint64 run = 0; run < runs && sample < count; ++run) {
            const uchar *e = stsc->data + 8 + run * 12;
            const quint64 first = bigEndian(e, 4);
            const quint64 perChunk = bigEndian(e + 4, 4);
            const quint64 description = bigEndian(e + 8, 4);
            // A run ends before the next one's first chunk, and the last run goes on to the final
            // chunk. Of 4 chunks, runs starting at 1 and 3 cover 1 to 2 and 3 to 4.
            const quint64 last = run + 1 < runs ? bigEndian(e + 12, 4) - 1 : chunkCount;
            // previousFirst starts at 0, so this also refuses chunk 0 and keeps the chunk - 1
            // below from wrapping.
            if (first <= previousFirst || description < 1 || description > quint64(descriptions.size()))
                return fail(QStringLiteral("a malformed frame location table"));
            previousFirst = first;
            const int entry = descriptions[qsizetype(description - 1)];
            for (quint64 chunk = first; chunk <= std::min(last, chunkCount) && sample < count; ++chunk) {
                quint64 offset = bigEndian(chunks->data + 8 + (chunk - 1) * offsetBytes, offsetBytes);
                for (quint64 k = 0; k < perChunk && sample < count; ++k, ++sample) {
                    const quint64 size = sizeOf(sample);
                    // Not listed, but still counted and stepped over, or the frames after it would
                    // be placed too early.
                    if (entry < 0 || size == 0) {
                        offset += size;
                        continue;
                    }
                    if (!place(index.samples, entry, offset, size, index.error))
                        return false;
                    offset += size;
                }
            }
        }
        if (sample < count)
            return fail(QStringLiteral("frames the chunk table does not place"));
        return true;
    }

    int _budget = VideoHeader::kMaxElements;
    QSet<quint32> _ids;
};

} // namespace

// Takes the body of the movie box. On failure the error is set and the frames read so far are
// still returned, so the error must be checked first.
Mp4Index readMp4Index(const QByteArray &moov)
{
    Reader reader;
    const Box body{reinterpret_cast<const uchar *>(moov.constData()), moov.size()};
    const bool read = forEachBox(body.data, body.size, reader.budget(), [&](quint32 type, const uchar *data, qint64 size) {
        if (type == fourcc("mvex"))
            return reader.defaults(Box{data, size});
        if (type == fourcc("cmov"))
            return reader.fail(QStringLiteral("a compressed index"));
        return type != fourcc("trak") || reader.track(Box{data, size});
    });
    if (!read) {
        reader.fail(QStringLiteral("a malformed index")); // keeps an error set before
        return reader.index;
    }
    if (!inOrder(reader.index.samples))
        reader.fail(QStringLiteral("frames that overlap"));
    return reader.index;
}

// Frames come back on the same scale as start, the position that data offsets count from by
// default. The error passed in should be empty, as an earlier text would be kept.
QList<Mp4Index::Sample> readMp4Fragment(const QByteArray &moof, qint64 start, const Mp4Index &index, int maxSamples,
                                        QString &error)
{
    QList<Mp4Index::Sample> samples;
    int budget = VideoHeader::kMaxElements;
    // Without a base of its own, a track fragment's data follows the one before.
    qint64 end = start;
    bool first = true;
    const auto fragment = [&](const uchar *traf, qint64 trafSize) {
        const std::optional<Box> tfhd = child(Box{traf, trafSize}, budget, "tfhd");
        if (!tfhd || tfhd->size < 8)
            return false;
        const uchar *p = tfhd->data;
        const quint64 flags = bigEndian(p + 1, 3);
        const auto track = index.tracks.constFind(quint32(bigEndian(p + 4, 4)));
        if (track == index.tracks.constEnd())
            return false;
        qint64 at = 8;
        // Reads an optional field when its flag is set and keeps the default otherwise. The
        // position moves only for fields present, so the calls must follow the stored order: with
        // 0x2 and 0x10 set, the description is at 8 and the size at 12.
        const auto field = [&](quint64 flag, int bytes, quint64 &value) {
            if (!(flags & flag))
                return true;
            if (tfhd->size - at < bytes)
                return false;
            value = bigEndian(p + at, bytes);
            at += bytes;
            return true;
        };
        // Flag 0x20000 makes the fragment's start the base; an explicit base, flag 0x1, replaces
        // either choice below.
        quint64 base = first || flags & 0x20000 ? quint64(start) : quint64(end);
        quint64 description = track->defaultDescription;
        quint64 size = track->defaultSize;
        quint64 ignored = 0;
        if (!field(0x1, 8, base) || !field(0x2, 4, description) || !field(0x8, 4, ignored) || !field(0x10, 4, size))
            return false;
        first = false;
        if (description < 1 || description > quint64(track->descriptions.size())) {
            error = QStringLiteral("a fragment naming no sample description");
            return false;
        }
        const int entry = track->descriptions[qsizetype(description - 1)];
        quint64 offset = base;
        // A track fragment without frames leaves the next one's data at the fragment's start,
        // as demuxers read it.
        end = start;
        return forEachBox(traf, trafSize, budget, [&](quint32 type, const uchar *run, qint64 runSize) {
            if (type != fourcc("trun"))
                return true;
            if (runSize < 8)
                return false;
            const quint64 runFlags = bigEndian(run + 1, 3);
            const quint64 count = bigEndian(run + 4, 4);
            qint64 at = 8;
            // Without its data offset, demuxers disagree on where a run's frames lie.
            if (!(runFlags & 0x1)) {
                error = QStringLiteral("a fragment's frames without their data offset");
                return false;
            }
            if (runSize - at < 4)
                return false;
            // The offset is signed and counts from the base, not from the run before: -8 from a
            // base of 100 gives 92.
            offset = base + quint64(qint64(qint32(bigEndian(run + at, 4))));
            at += 4;
            at += runFlags & 0x4 ? 4 : 0;
            // Per sample: duration, size, flags, composition offset, each when flagged.
            const int sizeAt = runFlags & 0x100 ? 4 : 0;
            // Four bytes for each flag set: 0x301 has duration and size, so a record is 8 bytes
            // with the size at 4.
            const int record = 4 * std::popcount(quint32(runFlags & 0xF00));
            if (runSize - at < 0 || quint64(runSize - at) < count * quint64(record))
                return false;
            if (entry < 0 && !(runFlags & 0x200)) {
                offset += count * size;
            } else {
                // Without per-frame records the length check above passes for any count, so this
                // limit is what bounds the loop.
                if (entry >= 0 && count > quint64(maxSamples - samples.size())) {
                    error = QStringLiteral("more frames than a guide video has");
                    return false;
                }
                for (quint64 i = 0; i < count; ++i) {
                    const quint64 bytes = runFlags & 0x200 ? bigEndian(run + at + i * record + sizeAt, 4) : size;
                    if (entry >= 0 && bytes > 0 && !place(samples, entry, offset, bytes, error))
                        return false;
                    offset += bytes;
                }
            }
            // Kept for a following track fragment without its own base; the cap keeps the cast
            // from going negative.
            end = qint64(std::min(offset, quint64(kMaxOffset)));
            return true;
        });
    };
    const bool read = forEachBox(reinterpret_cast<const uchar *>(moof.constData()), moof.size(), budget,
                                 [&](quint32 type, const uchar *data, qint64 size) {
                                     return type != fourcc("traf") || fragment(data, size);
                                 });
    // A more precise reason set above is kept. Overlap is tested within this fragment only, not
    // against the frames of the index.
    if (!read && error.isEmpty())
        error = QStringLiteral("a malformed fragment");
    else if (read && !inOrder(samples))
        error = QStringLiteral("frames that overlap");
    return samples;
}
