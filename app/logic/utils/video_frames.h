#pragma once

// Usage:
//   VideoFrames frames(4096, 4096LL * 2304);
//   const qint64 safe = frames.advance(file, bytesSoFar, downloadComplete);
//   if (frames.status() != VideoFrames::Status::fine) refuse(frames.error());
//   else hand the first `safe` bytes to the decoder.
// Reads the size every frame of a WebM/Matroska or MP4/QuickTime video tells in its own
// bitstream, as the file arrives and before anything decodes it: a container's header may say
// one size and its frames another, and a stream may change size at a later key frame. VP8 key
// frames, VP9 frames that carry a size (key, intra-only, or an inter frame that names no
// reference's) and H.264 and HEVC sequence parameter sets (HEVC: the base layer's) are
// checked against the bound.
// WebM: blocks of other tracks pass unread. A video track of another codec, or one whose
// frames are compressed or stripped of a prefix, is refused, and so is a second track list.
// Only whole, checked elements are counted safe.
// MP4: the index (moov) and each fragment (moof) are read whole, and are safe once the frames
// they place before their end are checked; a frame after them is safe once it has arrived
// whole and is checked. Samples of tracks other than video pass unread. A second
// index, a fragment before it, and frames that overlap or go back before earlier ones are
// refused.
// Files of another container pass whole (their frames are checked as they are decoded).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include "logic/utils/mp4_index.h"

class QIODevice;

class VideoFrames {
public:
    enum class Status { fine, tooLarge, unreadable };
    // A block is read whole before its bytes are safe; a larger one is refused.
    static constexpr qint64 kMaxBlockBytes = 64 * 1024 * 1024;
    // NAL units of one H.264 or HEVC frame, and of a whole video, at most.
    static constexpr int kMaxNalUnits = 1024;
    static constexpr qint64 kMaxVideoNalUnits = qint64(1) << 20;

    VideoFrames(int maxSide, qint64 maxPixels);

    // Walks what arrived since the last call; `file` (random access) holds `available` bytes,
    // all of the video when `complete`. Answers how many bytes from the start are safe to decode.
    qint64 advance(QIODevice &file, qint64 available, bool complete);

    Status status() const { return _status; }
    QString error() const { return _error; }
    // The largest frame checked so far.
    QSize largest() const { return _largest; }

private:
    enum class Codec { vp8, vp9, other };
    enum class Step { more, next, stop };
    enum class Container { unknown, matroska, mp4, other };

    Step _element(QIODevice &file, qint64 available);
    qint64 _advanceMp4(QIODevice &file, qint64 available, bool complete);
    Step _box(QIODevice &file, qint64 available, bool complete);
    bool _readIndex(QIODevice &file, bool fragment, qint64 end, const QByteArray &body, qint64 available);
    bool _checkSamples(QIODevice &file, qint64 available);
    bool _checkSample(QIODevice &file, const Mp4Index::Sample &sample);
    bool _checkSequenceSet(Mp4Index::Codec codec, const QByteArray &nal);
    bool _readTracks(const QByteArray &tracks);
    bool _checkBlock(QIODevice &file, qint64 start, qint64 size);
    bool _checkFrame(Codec codec, QIODevice &file, qint64 start, qint64 size);
    bool _checkVp9(const QByteArray &head);
    bool _fits(quint64 width, quint64 height);
    void _refuse(Status status, const QString &error);

    int _maxSide;
    qint64 _maxPixels;
    Status _status = Status::fine;
    QString _error;
    QSize _largest;
    Container _container = Container::unknown;
    bool _tracksRead = false;
    qint64 _pos = 0;
    qint64 _safe = 0;
    QHash<quint64, Codec> _videoTracks;
    // MP4: the frames not yet checked, from _nextSample on; how many were known in all and
    // where the last ends; where the box walk stands.
    Mp4Index _index;
    QList<Mp4Index::Sample> _samples;
    qsizetype _nextSample = 0;
    qint64 _nalUnits = 0;
    int _samplesKnown = 0;
    qint64 _samplesEnd = 0;
    qint64 _frontier = 0;
    bool _indexRead = false;
};
