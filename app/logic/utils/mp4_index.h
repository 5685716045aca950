#pragma once

// Usage:
//   const Mp4Index index = readMp4Index(moovBody);
//   if (!index.error.isEmpty()) refuse(index.error);
//   else for (const Mp4Index::Sample &s : index.samples) check(index.entries[s.entry], s);
// Where the frames of an MP4/QuickTime index (the body of its moov box) lie in the file, for
// the tracks whose sample description names a codec whose frames tell their size: VP8, VP9,
// H.264 and HEVC (with their length-prefixed NAL units and the sequence parameter sets of
// their avcC or hvcC). Samples
// of other codecs and tracks are left out. Reads at most VideoHeader::kMaxElements boxes and
// kMaxSamples samples; frames larger than kMaxSampleBytes, or that overlap, are an error.

#include <QByteArray>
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

    QList<Entry> entries;
    // In the order of their offsets.
    QList<Sample> samples;
    QString error;
};

Mp4Index readMp4Index(const QByteArray &moov);
