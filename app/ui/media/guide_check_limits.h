#pragma once

// Limits of the guide document check (the program qorb-guide-check beside libapp.so): a
// guide is a few pages, opened and rendered in a process of its own before the viewer
// shows it.

#include <QtGlobal>

namespace qorb::media::guide_check {

inline constexpr qint64 kMaxInputBytes = 32 * 1024 * 1024;
inline constexpr int kMaxPages = 50;
inline constexpr int kMaxRenderWidth = 2400;
// Longest side over shortest side of a page.
inline constexpr double kMaxAspect = 4.0;
// The worker's heap (brk and private mappings) and its whole address space.
inline constexpr qint64 kDataLimitBytes = 160LL * 1024 * 1024;
inline constexpr qint64 kAddressSpaceLimitBytes = 1024LL * 1024 * 1024;
// What rendering every page may add to the worker's resident peak: the viewer then does
// the same work in the program.
inline constexpr qint64 kMaxRenderPeakBytes = 96LL * 1024 * 1024;
inline constexpr int kTimeLimitMs = 15'000;

} // namespace qorb::media::guide_check
