#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

// The application's one light theme: colour tokens, fonts, palette and stylesheet.
namespace AppTheme {

// Colour tokens; the stylesheet and the palette are built from these.
struct Tokens {
    QColor brand{0xF0, 0xA1, 0x28};
    QColor onBrand{Qt::white};
    QColor surface{Qt::white};
    QColor surfaceMuted{0xF5, 0xF5, 0xF5};
    QColor surfaceWarm{0xFA, 0xF6, 0xF0};
    QColor text{0x1F, 0x1F, 0x1F};
    QColor textMuted{0x75, 0x75, 0x75};
    QColor divider{0xE0, 0xE0, 0xE0};
    QColor error{0xC6, 0x28, 0x28};
    QColor disabled{0xBD, 0xBD, 0xBD};
    QColor veil{0, 0, 0, 128};
};
const Tokens &tokens();

QPalette palette();
QString styleSheet();

// Fusion style, palette, Roboto and the icon font, stylesheet. Safe to call again.
void install(QApplication &app);

// Loads Roboto (system folder) and the icon font (data folder next to the library).
void loadFonts();
QString fontFamily();

// Font Awesome solid; empty family when the font is not available.
QString iconFamily();
bool hasIconFont();
// The glyph for a code point, or the fallback text when the icon font is missing.
QString iconText(char32_t codePoint, const QString &fallback);
// Sets an icon glyph on a label (icon font at the given pixel size, else the fallback text).
void setIcon(QLabel *label, char32_t codePoint, const QString &fallback, int pixelSize);

// Text helpers: pixel size and weight on a copy of the widget's font.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// Folder searched for the icon font (tests may point it elsewhere).
void setDataFolder(const QString &folder);
QString dataFolder();

// Dynamic properties the stylesheet keys on.
inline constexpr const char *kRole = "qorbRole";
void setRole(QWidget *widget, const char *role);

} // namespace AppTheme

// Common icon code points of the solid set.
namespace Icons {
inline constexpr char32_t user = 0xF007;
inline constexpr char32_t lock = 0xF023;
inline constexpr char32_t login = 0xF2F6;
inline constexpr char32_t arrowLeft = 0xF060;
inline constexpr char32_t download = 0xF019;
inline constexpr char32_t wifiSlash = 0xF6AC;
inline constexpr char32_t handPointRight = 0xF0A4;
inline constexpr char32_t handPointLeft = 0xF0A5;
inline constexpr char32_t clinic = 0xF0F8;
inline constexpr char32_t person = 0xF183;
} // namespace Icons
