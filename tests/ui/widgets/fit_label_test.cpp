#include "ui/widgets/fit_label.h"

#include <gtest/gtest.h>

namespace {

TEST(FitLabel, ShrinksToFitItsLinesThenCuts)
{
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
        label.setFit(c.maxLines, 10, 20);
        label.resize(c.width, 100);
        EXPECT_EQ(label.fittedPixelSize() == 20, c.atLargest) << label.fittedPixelSize();
        EXPECT_EQ(label.fittedPixelSize() == 10, c.atSmallest) << label.fittedPixelSize();
        EXPECT_EQ(label.isElided(), c.elided);
        EXPECT_LE(label.shownLines().size(), c.maxLines);
        if (c.elided)
            EXPECT_TRUE(label.shownLines().last().endsWith(QChar(0x2026)));
        EXPECT_EQ(label.accessibleName(), c.text);
    }
}

} // namespace
