#pragma once

// Limits of the guide document check (the program qorb-guide-check beside libapp.so): a
// guide is a few pages, opened and rendered in a process of its own before the viewer
// shows it.

#include <QSizeF>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace qorb::media::guide_check {

inline constexpr qint64 kMaxInputBytes = 32 * 1024 * 1024;
inline constexpr int kMaxPages = 50;
// Width the pages are fitted to, in device pixels.
inline constexpr int kMaxRenderWidth = 2400;
// The viewer's zoom, relative to the pages fitted to its width.
inline constexpr double kMinZoom = 0.25;
inline constexpr double kMaxZoom = 3.0;
// Pixels of one page drawn at any zoom (width × zoom × device pixel ratio, times its height).
inline constexpr qint64 kMaxPagePixels = 16LL * 1024 * 1024;
// Longest side over shortest side of a page.
inline constexpr double kMaxAspect = 4.0;
// The worker's heap (brk and private mappings) and its whole address space. The heap holds
// a page's image at the pixel bound and what rendering may add besides.
inline constexpr qint64 kDataLimitBytes = 224LL * 1024 * 1024;
inline constexpr qint64 kAddressSpaceLimitBytes = 1024LL * 1024 * 1024;
// What rendering a page may add to the worker's resident peak beyond the page's image: the
// viewer then does the same work in the program, drawing tiles of it.
inline constexpr qint64 kMaxRenderPeakBytes = 96LL * 1024 * 1024;
inline constexpr int kTimeLimitMs = 15'000;
// The worker's own processor time, for when the caller cannot kill it at its time limit.
inline constexpr int kCpuLimitSeconds = kTimeLimitMs / 1000 + 1;

// The widest, in device pixels, a page of `points` may be drawn within kMaxPagePixels.
inline int pixelBoundWidth(QSizeF points)
{
    if (points.width() <= 0 || points.height() <= 0)
        return 0;
    return int(std::sqrt(double(kMaxPagePixels) * points.width() / points.height()));
}

// The widest, in device pixels, a page of `points` may be drawn when pages are fitted to
// `fittedWidth` device pixels: kMaxZoom times that, or less where the page reaches
// kMaxPagePixels; 0 when it is past them fitted already. The check renders every page at
// the least of these over the document, and the viewer draws no page wider.
inline int maxPageWidth(QSizeF points, int fittedWidth)
{
    const int byPixels = pixelBoundWidth(points);
    if (fittedWidth <= 0 || fittedWidth > byPixels)
        return 0;
    return std::min(int(fittedWidth * kMaxZoom), byPixels);
}

} // namespace qorb::media::guide_check
