#pragma once

// Usage:
//   const VideoHeader header = readVideoHeader(file, bytesSoFar, downloadComplete);
//   if (header.status == VideoHeader::Status::known && fits(header.frameSize)) ...
// The frame size of a video, read from its container's header before any frame is decoded:
// WebM/Matroska (Segment > Tracks > TrackEntry > Video > PixelWidth/PixelHeight) and
// MP4/QuickTime (moov > trak of handler "vide": the sample description's coded size and the
// track header's shown size, the larger of each). The largest of the video tracks counts.
// Reads at most a few thousand element headers and one index of kMaxIndexBytes; anything
// else (another container, frames before the tracks, a malformed or oversized header, no
// video track) is unreadable.

#include <QSize>
#include <QtGlobal>

class QIODevice;

struct VideoHeader {
    enum class Status { needMore, known, unreadable };
    // The Tracks element or moov box, read whole.
    static constexpr qint64 kMaxIndexBytes = 4 * 1024 * 1024;
    static constexpr int kMaxElements = 4096;

    Status status = Status::unreadable;
    // Known only; each side at most kMaxSide, larger ones are cut to it.
    QSize frameSize;
    static constexpr int kMaxSide = 1 << 20;
};

// `file` (random access) holds `available` bytes of the video so far, all of it when
// `complete`; needMore asks for more of the file, which a complete one never does.
VideoHeader readVideoHeader(QIODevice &file, qint64 available, bool complete);
