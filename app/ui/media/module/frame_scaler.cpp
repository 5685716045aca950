/*
 * Turns a decoded video frame into an RGB image at display size, reading the frame's mapped memory
 * directly where the format allows. The shown size is worked out first and swapped back to the
 * stored orientation, then the pixel format decides how the planes are read. YUV planes are
 * box-averaged to the output size as 8-bit samples and combined through a colour matrix, while
 * single-plane formats QImage knows are wrapped and scaled by Qt. A null result from that path
 * leads to Qt's whole-frame conversion. No state is kept between calls.
 */
#include "ui/media/module/frame_scaler.h"

#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qorb::media {

QSize fittedFrameSize(QSize source, QSize bound)
{
    if (source.isEmpty())
        return {};
    // An empty bound means no limit, so the frame keeps its own size.
    if (bound.isEmpty())
        bound = source;
    // Cutting the bound down to the source first is what prevents enlarging.
    QSize fitted = source.scaled(bound.boundedTo(source), Qt::KeepAspectRatio);
    // Extreme shapes can round a side to zero: 4000x1 within 100x100 scales to 100x0 and becomes
    // 100x1 here.
    return fitted.expandedTo(QSize(1, 1));
}

namespace {

// The source samples each output sample covers: [low[i], high[i]), never empty.
struct Spans {
    std::vector<int> low;
    std::vector<int> high;

    Spans(int from, int to) : low(std::size_t(to)), high(std::size_t(to))
    {
        // Going from 5 to 2 gives [0,2) and [2,5), without gap or overlap. Going up from 2 to 4,
        // source samples are repeated: [0,1), [0,1), [1,2), [1,2). The 64-bit product keeps i *
        // from from overflowing.
        for (int i = 0; i < to; ++i) {
            low[std::size_t(i)] = std::min(from - 1, int(qint64(i) * from / to));
            high[std::size_t(i)] = std::max(low[std::size_t(i)] + 1, int(qint64(i + 1) * from / to));
        }
    }
};

// One plane of samples: `step` samples apart within a row, from `offset`, each `width` x
// `height` plane read as bytes or as 16-bit words shifted right by `shift`.
struct Plane {
    // Points into the mapped frame, so it must not be used after the unmap.
    const uchar *bits = nullptr;
    // In bytes, unlike step and offset, which count samples.
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    int step = 1;
    int offset = 0;
    bool wide = false;
    int shift = 0;
};

quint32 sampleAt(const uchar *row, int index, bool wide)
{
    if (!wide)
        return row[index];
    // Copied out rather than cast, since nothing here guarantees that the row is aligned for
    // 16-bit reads.
    quint16 word;
    std::memcpy(&word, row + 2 * qsizetype(index), sizeof word);
    return word;
}

// The plane brought to `out`'s size by the mean of each box, as 8-bit samples.
void boxScale(const Plane &plane, QSize out, std::vector<quint8> &samples)
{
    const Spans xs(plane.width, out.width());
    const Spans ys(plane.height, out.height());
    samples.assign(std::size_t(out.width()) * std::size_t(out.height()), 0);
    // One running sum per output column, reset for each output row, so source rows are read in
    // memory order.
    std::vector<quint64> sums(std::size_t(out.width()));
    for (int j = 0; j < out.height(); ++j) {
        std::fill(sums.begin(), sums.end(), 0);
        const int rows = ys.high[std::size_t(j)] - ys.low[std::size_t(j)];
        for (int y = ys.low[std::size_t(j)]; y < ys.high[std::size_t(j)]; ++y) {
            const uchar *row = plane.bits + qsizetype(y) * plane.stride;
            for (int i = 0; i < out.width(); ++i) {
                quint64 sum = 0;
                for (int x = xs.low[std::size_t(i)]; x < xs.high[std::size_t(i)]; ++x)
                    sum += sampleAt(row, x * plane.step + plane.offset, plane.wide);
                sums[std::size_t(i)] += sum;
            }
        }
        quint8 *line = samples.data() + std::size_t(j) * std::size_t(out.width());
        for (int i = 0; i < out.width(); ++i) {
            const quint64 count = quint64(xs.high[std::size_t(i)] - xs.low[std::size_t(i)]) * quint64(rows);
            // Half the count is added to round to nearest: 10 and 11 give (21 + 1) / 2 = 11. The
            // shift to 8 bits comes after the mean, and the cap stops a larger word from wrapping
            // round.
            line[i] = quint8(std::min<quint64>(255, ((sums[std::size_t(i)] + count / 2) / count) >> plane.shift));
        }
    }
}

// Y, Cb, Cr to RGB for one colour space and range.
struct Matrix {
    float rCr, gCb, gCr, bCb;
    float yOffset, yScale, cScale;

    static Matrix of(const QVideoFrameFormat &format, QSize size)
    {
        QVideoFrameFormat::ColorSpace space = format.colorSpace();
        // Judged by the stored frame's height, not the output's, so the colours don't change with
        // the size of the view.
        if (space == QVideoFrameFormat::ColorSpace_Undefined)
            space = size.height() > 576 ? QVideoFrameFormat::ColorSpace_BT709 : QVideoFrameFormat::ColorSpace_BT601;
        // The last three values of each matrix below are placeholders, set afterwards from the
        // colour range.
        Matrix m{};
        switch (space) {
        case QVideoFrameFormat::ColorSpace_BT709:
            m = {1.5748f, -0.187324f, -0.468124f, 1.8556f, 0, 0, 0};
            break;
        case QVideoFrameFormat::ColorSpace_BT2020:
            m = {1.4746f, -0.164553f, -0.571353f, 1.8814f, 0, 0, 0};
            break;
        default:
            m = {1.402f, -0.344136f, -0.714136f, 1.772f, 0, 0, 0};
            break;
        }
        if (format.colorRange() == QVideoFrameFormat::ColorRange_Full) {
            m.yOffset = 0;
            m.yScale = 1;
            m.cScale = 1;
        } else {
            // Any range not marked full is read as limited: luma 235 becomes (235 - 16) * 255 /
            // 219 = 255.
            m.yOffset = 16;
            m.yScale = 255.0f / 219.0f;
            m.cScale = 255.0f / 224.0f;
        }
        return m;
    }
};

int clampByte(float v)
{
    // Limited-range luma below 16 comes out negative, so the value is clamped before it is packed
    // into a byte.
    return std::clamp(int(std::lround(v)), 0, 255);
}

// Y, then Cb and Cr (their planes may be one interleaved plane read twice).
QImage scaleYuv(const Plane &y, const Plane &cb, const Plane &cr, const Matrix &m, QSize out)
{
    std::vector<quint8> ys, cbs, crs;
    // Subsampled chroma goes straight to the output size too, so one index serves all three
    // arrays.
    boxScale(y, out, ys);
    boxScale(cb, out, cbs);
    boxScale(cr, out, crs);
    QImage image(out, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int j = 0; j < out.height(); ++j) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(j));
        const std::size_t at = std::size_t(j) * std::size_t(out.width());
        for (int i = 0; i < out.width(); ++i) {
            const float luma = (float(ys[at + std::size_t(i)]) - m.yOffset) * m.yScale;
            const float u = (float(cbs[at + std::size_t(i)]) - 128.0f) * m.cScale;
            const float v = (float(crs[at + std::size_t(i)]) - 128.0f) * m.cScale;
            line[i] = qRgb(clampByte(luma + m.rCr * v), clampByte(luma + m.gCb * u + m.gCr * v),
                           clampByte(luma + m.bCb * u));
        }
    }
    return image;
}

// The mapped frame in place, or null for a format read otherwise.
QImage scaleMapped(const QVideoFrame &frame, QSize out)
{
    const QVideoFrameFormat format = frame.surfaceFormat();
    const int w = frame.width();
    const int h = frame.height();
    const Matrix m = Matrix::of(format, frame.size());
    const auto plane = [&](int index, int width, int height, int step, int offset, bool wide, int shift) {
        return Plane{frame.bits(index), frame.bytesPerLine(index), width, height, step, offset, wide, shift};
    };
    // Rounded up, so an odd width keeps its last chroma column: 1921 gives 961.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
        return scaleYuv(plane(0, w, h, 1, 0, false, 0), plane(1, cw, ch, 1, 0, false, 0), plane(2, cw, ch, 1, 0, false, 0), m, out);
    // Cr is stored before Cb here, so the plane indexes are swapped.
    case QVideoFrameFormat::Format_YV12:
        return scaleYuv(plane(0, w, h, 1, 0, false, 0), plane(2, cw, ch, 1, 0, false, 0), plane(1, cw, ch, 1, 0, false, 0), m, out);
    // Chroma is halved across but not down, hence the full height.
    case QVideoFrameFormat::Format_YUV422P:
        return scaleYuv(plane(0, w, h, 1, 0, false, 0), plane(1, cw, h, 1, 0, false, 0), plane(2, cw, h, 1, 0, false, 0), m, out);
    case QVideoFrameFormat::Format_YUV420P10:
        // Ten bits at the low end of each word.
        return scaleYuv(plane(0, w, h, 1, 0, true, 2), plane(1, cw, ch, 1, 0, true, 2), plane(2, cw, ch, 1, 0, true, 2), m, out);
    // Cb and Cr alternate in plane 1: step 2 skips the other one, and the offset picks which is
    // read.
    case QVideoFrameFormat::Format_NV12:
        return scaleYuv(plane(0, w, h, 1, 0, false, 0), plane(1, cw, ch, 2, 0, false, 0), plane(1, cw, ch, 2, 1, false, 0), m, out);
    case QVideoFrameFormat::Format_NV21:
        return scaleYuv(plane(0, w, h, 1, 0, false, 0), plane(1, cw, ch, 2, 1, false, 0), plane(1, cw, ch, 2, 0, false, 0), m, out);
    // A ten-bit 940 is stored as 940 * 64 = 60160, and shifting by 8 gives 235.
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        // Samples at the high end of each word.
        return scaleYuv(plane(0, w, h, 1, 0, true, 8), plane(1, cw, ch, 2, 0, true, 8), plane(1, cw, ch, 2, 1, true, 8), m, out);
    default:
        break;
    }
    const QImage::Format imageFormat = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (imageFormat == QImage::Format_Invalid || frame.planeCount() != 1)
        return {};
    // Wraps the mapped memory without copying it, so it is valid only until the frame is unmapped.
    const QImage wrapped(frame.bits(0), w, h, frame.bytesPerLine(0), imageFormat);
    QImage scaled = wrapped.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // At its own size that is the frame's memory, which goes with the frame.
    if (scaled.constBits() == frame.bits(0))
        scaled = scaled.copy();
    return scaled;
}

} // namespace

QSize shownFrameSize(const QVideoFrame &frame)
{
    const bool turned = frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270;
    return turned ? frame.size().transposed() : frame.size();
}

QImage scaledFrameImage(QVideoFrame frame, QSize bound)
{
    const QSize shown = fittedFrameSize(shownFrameSize(frame), bound);
    if (shown.isEmpty())
        return {};
    // Scaled as stored, then turned and mirrored as the video says it is shown.
    const int angle = int(frame.rotationAngle());
    // With a 1920x1080 frame turned 90 degrees and a bound of 1280x720, shown is 405x720 and out
    // is 720x405.
    const QSize out = angle == 90 || angle == 270 ? shown.transposed() : shown;
    if (frame.map(QVideoFrame::ReadOnly)) {
        QImage image = scaleMapped(frame, out);
        // The image has its own pixels by now, so the mapping can go before it is turned.
        frame.unmap();
        if (!image.isNull()) {
            // Turning after scaling handles fewer pixels. Mirroring must follow the turn, as a
            // horizontal flip made before a quarter turn would end up vertical.
            if (angle != 0)
                image = image.transformed(QTransform().rotate(angle));
            if (frame.mirrored())
                image = image.mirrored(true, false);
            return image;
        }
    }
    // Qt's conversion turns and mirrors it itself.
    const QImage whole = frame.toImage();
    if (whole.isNull())
        return {};
    // Scaled to shown, not out, because this image is already turned.
    return whole.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace qorb::media
