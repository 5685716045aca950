/*
 * Tests the animation view on bundled animations: frames are rendered off screen and compared as
 * images, while playback is followed through the finished signal and by polling the current frame.
 */
#include "ui/widgets/lottie_view.h"

#include "wait_until.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Tests alpha and not colour, so a faint antialiased edge counts as much as a solid pixel.
int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

TEST(LottieView, OurAnimationsLoadAndMove)
{
    for (const char *name : {"order_done", "checkmark_success", "package_ok"}) {
        SCOPED_TRACE(name);
        LottieView view(QStringLiteral(":/assets/lottie/%1.json").arg(QLatin1String(name)));
        ASSERT_TRUE(view.isLoaded());
        EXPECT_GT(view.frameCount(), 10);
        EXPECT_DOUBLE_EQ(view.frameRate(), 30);
        const QImage last = view.renderFrame(view.frameCount() - 1, QSize(100, 100));
        // The image has 100 x 100 = 10000 pixels, so more than a tenth of them must be painted.
        EXPECT_GT(inkedPixels(last), 1000) << "the last frame shows the finished picture";
        EXPECT_NE(view.renderFrame(0, QSize(100, 100)), last) << "the picture changes over time";
    }
}

TEST(LottieView, PlaysOnceOrLoopsAndToleratesABadFile)
{
    LottieView once(QStringLiteral(":/assets/lottie/checkmark_success.json"));
    once.setRepeat(false);
    QSignalSpy finished(&once, &LottieView::finished);
    once.play();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }, 5000));
    EXPECT_FALSE(once.isPlaying());
    EXPECT_EQ(once.currentFrame(), once.frameCount() - 1);

    LottieView looping(QStringLiteral(":/assets/lottie/checkmark_success.json"));
    looping.play();
    int previous = 0;
    bool wrapped = false;
    waitUntil([&] {
        // A loop shows as a falling frame number, say from 28 to 2, so the comparison has to come
        // before previous is overwritten.
        wrapped = wrapped || looping.currentFrame() < previous;
        previous = looping.currentFrame();
        return wrapped;
    }, 5000);
    EXPECT_TRUE(wrapped);
    EXPECT_TRUE(looping.isPlaying());

    LottieView missing(QStringLiteral(":/assets/lottie/none.json"));
    EXPECT_FALSE(missing.isLoaded());
    // Playing without a loaded animation has to be survivable, and rendering then yields a null
    // image.
    missing.play();
    EXPECT_TRUE(missing.renderFrame(0, QSize(10, 10)).isNull());
}

} // namespace
