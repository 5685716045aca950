#pragma once

// Usage:
//   const Mp4Index index = readMp4Index(moovBody);
//   if (!index.error.isEmpty()) refuse(index.error);
//   else for (const Mp4Index::Sample &s : index.samples) check(index.entries[s.entry], s);
// Where the frames of an MP4/QuickTime index (the body of its moov box) lie in the file, for
// the tracks whose sample description names a codec whose frames tell their size: VP8, VP9,
// H.264 and HEVC (with their length-prefixed NAL units and the sequence parameter sets of
// their avcC or hvcC, whatever slot holds them). A video track of another codec, two tracks
// of one id, a compressed index, frames its chunk table leaves unplaced, and a fragment's run
// without its data offset or naming no description are an error; samples of the other
// tracks are left out. Reads at most
// VideoHeader::kMaxElements boxes and kMaxSamples samples; frames larger than
// kMaxSampleBytes, or that overlap, are an error.
// readMp4Fragment() reads a fragment (moof) the same way, with what the index tells of its tracks.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

struct Mp4Index {
    static constexpr int kMaxSamples = 1 << 18;
    static constexpr qint64 kMaxSampleBytes = 64 * 1024 * 1024;

    enum class Codec { vp8, vp9, h264, hevc };
    struct Entry {
        Codec codec = Codec::vp8;
        // H.264 and HEVC: the bytes of a NAL unit's length, and the SPS units of the entry.
        int nalLength = 0;
        QList<QByteArray> sequenceSets;
    };
    struct Sample {
        qint64 offset = 0;
        qint64 size = 0;
        int entry = 0;
    };

    // For fragments: a track's descriptions (as indexes of `entries`, -1 for those not read)
    // and the defaults its trex gives.
    struct Track {
        QList<int> descriptions;
        quint64 defaultDescription = 1;
        quint64 defaultSize = 0;
    };

    QList<Entry> entries;
    // In the order of their offsets.
    QList<Sample> samples;
    QHash<quint32, Track> tracks;
    QString error;
};

Mp4Index readMp4Index(const QByteArray &moov);

// The frames a fragment places (the body of the moof box whose header is at `start`), of the
// entries `index` reads, in the order of their offsets; at most `maxSamples`. Sets `error`
// when the fragment is malformed or places more.
QList<Mp4Index::Sample> readMp4Fragment(const QByteArray &moof, qint64 start, const Mp4Index &index, int maxSamples,
                                        QString &error);
