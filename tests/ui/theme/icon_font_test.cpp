#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>

namespace {

// Every glyph the screens draw by code point exists in the style they draw it in.
TEST(IconFont, HoldsEveryCodePointTheScreensUse)
{
    using Style = AppTheme::IconStyle;
    const struct {
        Style style;
        std::vector<char32_t> codePoints;
    } sets[] = {
        {Style::solid,
         {Icons::user, Icons::lock, Icons::login, Icons::arrowLeft, Icons::download,
          Icons::handPointRight, Icons::handPointLeft, Icons::clinic, Icons::person, Icons::check, Icons::circleCheck,
          Icons::cube, Icons::thumbsUp, Icons::listCheck, Icons::fileLines, Icons::boxOpen, Icons::rotate,
          Icons::moneyBillWave, Icons::arrowLeftLong, Icons::rightLeft, Icons::flagCheckered, Icons::lock, Icons::ban,
          Icons::screwdriverWrench, Icons::moneyBill, Icons::exclamation, Icons::videoSlash, Icons::play, Icons::pause,
          Icons::image, 0xF002,
          // The return screens.
          0xF0D1, 0xF0AD, 0xF5B0, 0xF571, 0xF2F2, 0xF253, 0xF02A, 0xF35D, 0xF155, 0xF1D8, 0xF2F9}},
        {Style::regular, {Icons::circleCheck, Icons::clock, 0xF14A, 0xF0C8, 0xF133, 0xF27A}},
    };
    for (const auto &set : sets) {
        const QString path = AppTheme::iconFontPath(set.style);
        ASSERT_TRUE(QFileInfo::exists(path)) << "scripts/setup fetches the icon fonts";
        // The font cut down to the glyphs the sources name holds them too, so that drawing
        // them never opens the full font.
        QStringList files{path};
        if (QFileInfo::exists(AppTheme::usedIconFontPath(set.style)))
            files << AppTheme::usedIconFontPath(set.style);
        for (const QString &file : files) {
            SCOPED_TRACE(file.toStdString());
            const QRawFont font(file, 24);
            ASSERT_TRUE(font.isValid());
            for (char32_t cp : set.codePoints) {
                SCOPED_TRACE(QString::number(cp, 16).toStdString());
                EXPECT_TRUE(font.supportsCharacter(uint(cp)));
            }
        }
    }
}

TEST(IconFont, BothStylesLoadAndDifferInShape)
{
    AppTheme::loadFonts();
    ASSERT_TRUE(AppTheme::hasIconFont(AppTheme::IconStyle::solid));
    ASSERT_TRUE(AppTheme::hasIconFont(AppTheme::IconStyle::regular));
    // The regular check circle is an outline: fewer inked pixels than the solid one.
    const auto ink = [](AppTheme::IconStyle style) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(AppTheme::iconFont(40, style));
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, AppTheme::iconText(Icons::circleCheck, QString(), style));
        p.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 128;
        return count;
    };
    const int solid = ink(AppTheme::IconStyle::solid);
    const int regular = ink(AppTheme::IconStyle::regular);
    EXPECT_GT(regular, 50);
    EXPECT_LT(regular * 10, solid * 8) << "solid " << solid << ", regular " << regular;
}

int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

QImage drawnGlyph(const QFont &font, char32_t codePoint)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return image;
}

// A glyph the sources do not name (a status icon chosen by the backend) is drawn from the full
// font, exactly as it would be without the cut-down one; a named one from the cut-down font.
TEST(IconFont, GlyphsOutsideTheCutDownFontComeFromTheFullOne)
{
    AppTheme::loadFonts();
    const QStringList families = AppTheme::iconFamilies();
    if (families.size() < 2)
        GTEST_SKIP() << "no cut-down icon font in this build (fontTools missing)";
    QFont full;
    full.setFamilies({families.last()});
    full.setPixelSize(40);
    full.setWeight(QFont::Black);
    const QRawFont used(AppTheme::usedIconFontPath(AppTheme::IconStyle::solid), 40);
    const struct {
        const char *name;
        char32_t codePoint;
        bool inCutDown;
    } cases[] = {
        {"named by the sources", Icons::boxOpen, true},
        {"industry, from the backend only", 0xF275, false},
        {"paintbrush, from the backend only", 0xF1FC, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(used.supportsCharacter(uint(c.codePoint)), c.inCutDown);
        const QImage drawn = drawnGlyph(AppTheme::iconFont(40), c.codePoint);
        EXPECT_GT(inkedPixels(drawn), 100);
        EXPECT_EQ(drawn, drawnGlyph(full, c.codePoint));
    }
}

// Under the application's style sheet, a styled icon label keeps the face holding its glyph once
// shown, and a button's glyph is an icon beside plain text, whatever the text's weight.
TEST(IconFont, ShownWidgetsDrawGlyphsInTheirOwnFace)
{
    AppTheme::install(*qApp);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *lock = new QLabel;
    AppTheme::setRole(lock, "icon");
    AppTheme::setIcon(lock, Icons::lock, QStringLiteral("*"), 18);
    auto *button = new QPushButton;
    AppTheme::setRole(button, "primary");
    AppTheme::setTextWithIcon(button, Icons::login, QStringLiteral("Connect"), Qt::white);
    layout->addWidget(lock);
    layout->addWidget(button);
    window.show();
    QApplication::processEvents();

    EXPECT_TRUE(QRawFont::fromFont(lock->font()).supportsCharacter(uint(Icons::lock)))
        << lock->font().toString().toStdString();
    EXPECT_EQ(button->text(), QStringLiteral("Connect"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Connect"));
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        SCOPED_TRACE(int(mode));
        EXPECT_GT(inkedPixels(button->icon().pixmap(QSize(32, 32), mode).toImage()), 40);
    }
}

// A password field draws its bullets in the theme's own face: a glyph it lacks would load a
// fallback font at the first key typed.
TEST(ThemeFont, PasswordBulletsAreInTheThemeFace)
{
    AppTheme::install(*qApp);
    QLineEdit field;
    field.setEchoMode(QLineEdit::Password);
    field.ensurePolished();
    const int bullet = field.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &field);
    EXPECT_TRUE(QRawFont::fromFont(field.font()).supportsCharacter(uint(bullet)))
        << QString::number(bullet, 16).toStdString() << " " << field.font().toString().toStdString();
}

} // namespace
