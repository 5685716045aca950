#include "ui/widgets/svg_picture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// The box holding every inked pixel of a rendering.
QRect inked(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

// One widget through a series of sizes: each rendering shows the picture at the size of that
// moment, never one drawn for an earlier size.
TEST(SvgPicture, DrawsAtEachSizeItIsGiven)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("band.svg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">)"
                R"(<rect width="200" height="100" fill="black"/></svg>)");
    }
    struct Step {
        const char *what;
        bool fit;
        QSize widget;  // fit mode: the widget's size; otherwise the picture's width
        QRect expected;
    } steps[] = {
        {"fitting 200 x 100", true, {200, 100}, {0, 0, 200, 100}},
        {"fitting a square: centred, half as high", true, {100, 100}, {0, 25, 100, 50}},
        {"fitting a larger square", true, {300, 300}, {0, 75, 300, 150}},
        {"a fixed width of 120", false, {120, 0}, {0, 0, 120, 60}},
    };
    SvgPicture picture(path, 200);
    ASSERT_TRUE(picture.isValid());
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.fit) {
            picture.setFitMode(true);
            picture.resize(s.widget);
        } else {
            picture.setPictureWidth(s.widget.width());
        }
        QImage image(picture.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        picture.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(inked(image), s.expected);
    }
}

} // namespace
