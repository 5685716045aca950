// Reads the font configuration ahead as the program does, then leaves at once, asks Qt's font
// database while the read runs, or loads the theme's fonts; "plain" loads them without the
// read ahead. Prints what a screen would draw with: the families known, whether Roboto is
// one, and the pixels a line of text inks.
// Usage: font_prepare_child leave|race|load|plain
#include "ui/theme/app_theme.h"
#include "ui/theme/font_preparation.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: font_prepare_child leave|race|load|plain\n");
        return 2;
    }
    const char *mode = argv[1];
    if (std::strcmp(mode, "plain") != 0)
        AppTheme::prepareFonts();
    if (std::strcmp(mode, "leave") == 0)
        return 0;
    if (std::strcmp(mode, "race") == 0)
        (void)QFontDatabase::families();
    AppTheme::loadFonts();

    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(AppTheme::fontFamily());
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Sign in 0123"));
    }
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    const QStringList families = QFontDatabase::families();
    std::printf("families=%d roboto=%d inked=%d\n", int(families.size()),
                families.contains(QStringLiteral("Roboto")) ? 1 : 0, inked);
    return 0;
}
