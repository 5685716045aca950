/*
 * Checks how FitLabel picks a font size between two bounds, cuts text that does not fit even at
 * the smallest, and paints an outline. The fitting test reads the label's results after a resize
 * without showing it; the outline test renders it into an image and counts light pixels.
 */
#include "ui/widgets/fit_label.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

TEST(FitLabel, ShrinksToFitItsLinesThenCuts)
{
    // atLargest and atSmallest both false mean a size strictly between the bounds, as for the grey
    // cover on one line of 200 pixels.
    struct Case {
        const char *what;
        QString text;
        int width;
        int maxLines;
        bool atLargest;
        bool atSmallest;
        bool elided;
    };
    const QString longText = QStringLiteral("Made to measure cover with double stitching and a reinforced zip "
                                            "that runs along the whole length of the back");
    const Case cases[] = {
        {"short text keeps the largest size", QStringLiteral("Cover"), 300, 1, true, false, false},
        {"one line shrinks to fit", QStringLiteral("Made to measure cover, grey"), 200, 1, false, false, false},
        {"two lines let it grow back", QStringLiteral("Made to measure cover, grey"), 200, 2, true, false, false},
        {"too long: smallest size, cut", longText, 160, 2, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FitLabel label(c.text);
        // The bounds are 10 and 20 pixels, the two sizes compared below.
        label.setFit(c.maxLines, 10, 20);
        label.resize(c.width, 100);
        // Comparing with the flag checks both ways: a case not marked atLargest fails if the size
        // is 20.
        EXPECT_EQ(label.fittedPixelSize() == 20, c.atLargest) << label.fittedPixelSize();
        EXPECT_EQ(label.fittedPixelSize() == 10, c.atSmallest) << label.fittedPixelSize();
        EXPECT_EQ(label.isElided(), c.elided);
        EXPECT_LE(label.shownLines().size(), c.maxLines);
        if (c.elided) {
            EXPECT_TRUE(label.shownLines().last().endsWith(QChar(0x2026)));
        }
        // The accessible name stays the whole text, also when the shown lines end in an ellipsis.
        EXPECT_EQ(label.accessibleName(), c.text);
    }
}

TEST(FitLabel, OutlineDrawsAroundTheGlyphs)
{
    // Black text on black: only an outline can show anything light.
    auto lightPixels = [](qreal outline) {
        FitLabel label(QStringLiteral("Cover"));
        // Equal bounds fix the size at 30, so the counts differ by the outline alone.
        label.setFit(1, 30, 30);
        label.setWeight(QFont::Bold);
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label.setPalette(palette);
        label.setOutline(Qt::white, outline);
        label.resize(200, 50);
        QImage image(label.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        // DrawChildren without DrawWindowBackground keeps the label's own background off the black
        // image, where it could count as light.
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                light += qGray(image.pixel(x, y)) > 128 ? 1 : 0;
        return light;
    };
    // The baseline: with no outline nothing is light, so the pixels counted below belong to the
    // outline.
    EXPECT_EQ(lightPixels(0), 0);
    const int thin = lightPixels(1);
    EXPECT_GT(thin, 50);
    EXPECT_GT(lightPixels(3), thin) << "a wider outline covers more";
}

} // namespace
