#pragma once

// Usage:
//   quint64 width = 0, height = 0;
//   if (h264FrameSize(spsNalUnit, width, height)) check(width, height);
// The frame size a sequence parameter set gives (its NAL unit, header first, as stored, with
// its emulation prevention bytes); false when the unit cannot be read.
// H.264: the coded macroblocks less the cropping. A cropping larger than the padding to whole
// macroblocks is not believed: the decoder still holds the coded frame, so that size is
// answered then.
// HEVC: the coded luma size, which the decoder holds whatever part of it is shown.

#include <QByteArray>
#include <QtGlobal>

// An SPS is read from at most this many bytes of its unit.
inline constexpr qint64 kMaxSpsBytes = 4096;

bool h264FrameSize(const QByteArray &nal, quint64 &width, quint64 &height);
bool hevcFrameSize(const QByteArray &nal, quint64 &width, quint64 &height);
