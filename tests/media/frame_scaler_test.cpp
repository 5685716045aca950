#include "ui/media/module/frame_scaler.h"

#include <gtest/gtest.h>

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

namespace {

using qorb::media::scaledFrameImage;

// A frame of `size` in `format` whose rows hold a pattern of their own, as a decoder or a
// platform's video output hands it over.
QVideoFrame patternFrame(QVideoFrameFormat::PixelFormat format, QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
        for (int x = 0; x < frame.bytesPerLine(0); ++x)
            row[x] = uchar((x * 7 + y * 13) | 0x0F);
    }
    frame.unmap();
    return frame;
}

// The frame's pixels as an image of its own.
QImage copyOf(QVideoFrame frame)
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    const QImage copy = QImage(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0), format).copy();
    frame.unmap();
    return copy;
}

// Frames already within the bound, in the formats read through a wrapped image (32-bit RGB and
// grey, as other platforms' players deliver them): the image handed on keeps the frame's
// pixels after the frame was painted over and released.
TEST(FrameScaler, AFrameWithinTheBoundOutlivesItsFrame)
{
    const struct {
        const char *what;
        QVideoFrameFormat::PixelFormat format;
    } formats[] = {
        {"BGRA", QVideoFrameFormat::Format_BGRA8888},
        {"BGRX", QVideoFrameFormat::Format_BGRX8888},
        {"RGBA", QVideoFrameFormat::Format_RGBA8888},
        {"RGBX", QVideoFrameFormat::Format_RGBX8888},
        {"grey, 8 bits", QVideoFrameFormat::Format_Y8},
        {"grey, 16 bits", QVideoFrameFormat::Format_Y16},
    };
    const struct {
        const char *what;
        QSize bound;
    } bounds[] = {
        {"the bound is its size", QSize(64, 36)},
        {"a larger bound", QSize(1280, 720)},
        {"no bound", QSize()},
    };
    const QSize size(64, 36);
    for (const auto &f : formats) {
        for (const auto &b : bounds) {
            SCOPED_TRACE(std::string(f.what) + ", " + b.what);
            QImage shown;
            QImage wanted;
            {
                QVideoFrame frame = patternFrame(f.format, size);
                ASSERT_TRUE(frame.isValid());
                wanted = copyOf(frame);
                ASSERT_FALSE(wanted.isNull());
                shown = scaledFrameImage(frame, b.bound);
                // The decoder reuses its buffer for the next frame.
                ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
                std::memset(frame.bits(0), 0, std::size_t(frame.mappedBytes(0)));
                frame.unmap();
            }
            ASSERT_EQ(shown.size(), size);
            EXPECT_EQ(shown.convertToFormat(wanted.format()), wanted);
        }
    }
}

} // namespace
