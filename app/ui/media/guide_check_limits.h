#pragma once

// Limits of the guide document check (the program qorb-guide-check beside libapp.so): a
// guide is a few pages, opened and rendered in a process of its own before the viewer
// shows it.

#include <QSize>
#include <QSizeF>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace qorb::media::guide_check {

inline constexpr qint64 kMaxInputBytes = 32 * 1024 * 1024;
inline constexpr int kMaxPages = 50;
// The viewer's zoom, relative to the pages fitted to its width.
inline constexpr double kMinZoom = 0.25;
inline constexpr double kMaxZoom = 3.0;
// The check draws every page whole within this many pixels, whatever the screen. The viewer
// draws the visible part of a page in one call, cut into tiles of at most 256 × 256 device
// pixels: a call costs what the whole page costs to read, and its pixels are bounded by the
// window.
inline constexpr qint64 kCheckPagePixels = 4LL * 1024 * 1024;
// The check also draws the middle tile of every page as wide as this many pixels: past what
// the largest zoom reaches in the program's window at a ratio of 4, so that a picture on the
// page is read whole as the viewer reads it when zoomed in.
inline constexpr int kCheckTile = 256;
inline constexpr int kCheckZoomedWidth = 16'384;
// Longest side over shortest side of a page.
inline constexpr double kMaxAspect = 4.0;
// The worker's heap (brk and private mappings) and its whole address space. The heap holds
// a page's image at the check's size and what rendering may add besides.
inline constexpr qint64 kDataLimitBytes = 224LL * 1024 * 1024;
inline constexpr qint64 kAddressSpaceLimitBytes = 1024LL * 1024 * 1024;
// What rendering a page may add to the worker's resident peak beyond the page's image: the
// viewer then does the same work in the program, drawing tiles of it.
inline constexpr qint64 kMaxRenderPeakBytes = 96LL * 1024 * 1024;
inline constexpr int kTimeLimitMs = 15'000;
// The worker's own processor time, for when the caller cannot kill it at its time limit.
inline constexpr int kCpuLimitSeconds = kTimeLimitMs / 1000 + 1;

// The size, in pixels, the check draws a page of `points` at: its shape within
// kCheckPagePixels; empty for a page without an area.
inline QSize checkSize(QSizeF points)
{
    if (!(points.width() > 0) || !(points.height() > 0))
        return {};
    const double scale = std::sqrt(double(kCheckPagePixels) / (points.width() * points.height()));
    return {std::max(1, int(points.width() * scale)), std::max(1, int(points.height() * scale))};
}

} // namespace qorb::media::guide_check
