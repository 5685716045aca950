#pragma once

// Usage:
//   quint64 width = 0, height = 0;
//   if (h264FrameSize(spsNalUnit, width, height)) check(width, height);
// The frame size an H.264 sequence parameter set gives (its NAL unit, header byte first, as
// stored, with its emulation prevention bytes): the coded macroblocks less the cropping. A
// cropping larger than the padding to whole macroblocks is not believed: the decoder still
// holds the coded frame, so that size is answered then. False when the unit cannot be read.

#include <QByteArray>
#include <QtGlobal>

// An SPS is read from at most this many bytes of its unit.
inline constexpr qint64 kMaxSpsBytes = 4096;

bool h264FrameSize(const QByteArray &nal, quint64 &width, quint64 &height);
