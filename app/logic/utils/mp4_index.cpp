#include "logic/utils/mp4_index.h"

#include "logic/utils/iso_boxes.h"
#include "logic/utils/video_header.h"

#include <algorithm>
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
    if (n < (avc ? 6 : 23))
        return false;
    entry.nalLength = (p[avc ? 4 : 21] & 3) + 1;
    if (entry.nalLength == 3)
        return false;
    if (avc) {
        qint64 at = 6;
        return readUnits(p, n, at, p[5] & 0x1F, &entry.sequenceSets);
    }
    // Arrays of units of one type each.
    constexpr int kSps = 33;
    qint64 at = 23;
    for (int i = 0; i < p[22]; ++i) {
        if (n - at < 3)
            return false;
        const int type = p[at] & 0x3F;
        const int count = int(bigEndian(p + at + 1, 2));
        at += 3;
        if (!readUnits(p, n, at, count, type == kSps ? &entry.sequenceSets : nullptr))
            return false;
    }
    return true;
}

class Reader {
public:
    Mp4Index index;

    bool track(const Box &trak)
    {
        const std::optional<Box> mdia = child(trak, _budget, "mdia");
        const std::optional<Box> minf = mdia ? child(*mdia, _budget, "minf") : std::nullopt;
        const std::optional<Box> stbl = minf ? child(*minf, _budget, "stbl") : std::nullopt;
        const std::optional<Box> stsd = stbl ? child(*stbl, _budget, "stsd") : std::nullopt;
        if (!stsd)
            return true;
        // The description a chunk names, as an index into the entries read, or -1.
        QList<int> descriptions;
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
            if (!codec || descriptions.size() > 255) {
                descriptions.append(-1);
                return true;
            }
            Mp4Index::Entry entry;
            entry.codec = *codec;
            if (entry.codec == Mp4Index::Codec::h264 || entry.codec == Mp4Index::Codec::hevc) {
                const bool avc = entry.codec == Mp4Index::Codec::h264;
                const std::optional<Box> boxes = size >= kVisualEntryBytes ? std::optional<Box>(Box{data + kVisualEntryBytes, size - kVisualEntryBytes}) : std::nullopt;
                const std::optional<Box> config = boxes ? child(*boxes, _budget, avc ? "avcC" : "hvcC") : std::nullopt;
                if (!config || !readCodecConfig(*config, entry))
                    return false;
            }
            descriptions.append(int(index.entries.size()));
            index.entries.append(entry);
            return true;
        });
        if (!read)
            return fail(QStringLiteral("a malformed sample description"));
        if (std::all_of(descriptions.cbegin(), descriptions.cend(), [](int d) { return d < 0; }))
            return true;
        return samples(*stbl, descriptions);
    }

    bool fail(const QString &error)
    {
        if (index.error.isEmpty())
            index.error = error;
        return false;
    }
    int &budget() { return _budget; }

private:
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
        if (count > quint64(Mp4Index::kMaxSamples) - quint64(index.samples.size()))
            return fail(QStringLiteral("more frames than a guide video has"));
        if ((field != 0 && field != 4 && field != 8 && field != 16 && field != 32)
            || quint64(sizes->size - 12) * 8 < count * quint64(field))
            return fail(QStringLiteral("a malformed frame size table"));
        const auto sizeOf = [&](quint64 i) -> quint64 {
            const uchar *table = sizes->data + 12;
            switch (field) {
            case 0:
                return fixed;
            case 4:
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
            const quint64 last = run + 1 < runs ? bigEndian(e + 12, 4) - 1 : chunkCount;
            if (first <= previousFirst || description < 1 || description > quint64(descriptions.size()))
                return fail(QStringLiteral("a malformed frame location table"));
            previousFirst = first;
            const int entry = descriptions[qsizetype(description - 1)];
            for (quint64 chunk = first; chunk <= std::min(last, chunkCount) && sample < count; ++chunk) {
                quint64 offset = bigEndian(chunks->data + 8 + (chunk - 1) * offsetBytes, offsetBytes);
                for (quint64 k = 0; k < perChunk && sample < count; ++k, ++sample) {
                    const quint64 size = sizeOf(sample);
                    if (entry < 0 || size == 0) {
                        offset += size;
                        continue;
                    }
                    if (size > quint64(Mp4Index::kMaxSampleBytes))
                        return fail(QStringLiteral("a frame of %1 bytes").arg(size));
                    if (offset > quint64(kMaxOffset))
                        return fail(QStringLiteral("a frame past the end of the video"));
                    index.samples.append({qint64(offset), qint64(size), entry});
                    offset += size;
                }
            }
        }
        return true;
    }

    int _budget = VideoHeader::kMaxElements;
};

} // namespace

Mp4Index readMp4Index(const QByteArray &moov)
{
    Reader reader;
    const Box body{reinterpret_cast<const uchar *>(moov.constData()), moov.size()};
    const bool read = forEachBox(body.data, body.size, reader.budget(), [&](quint32 type, const uchar *data, qint64 size) {
        return type != fourcc("trak") || reader.track(Box{data, size});
    });
    if (!read) {
        reader.fail(QStringLiteral("a malformed index"));
        return reader.index;
    }
    QList<Mp4Index::Sample> &samples = reader.index.samples;
    std::stable_sort(samples.begin(), samples.end(), [](const auto &a, const auto &b) { return a.offset < b.offset; });
    for (qsizetype i = 1; i < samples.size(); ++i)
        if (samples[i].offset < samples[i - 1].offset + samples[i - 1].size) {
            reader.fail(QStringLiteral("frames that overlap"));
            break;
        }
    return reader.index;
}
