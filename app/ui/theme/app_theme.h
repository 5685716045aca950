#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QApplication;
class QIcon;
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

// When install() registers the fonts: at once, or later by the caller's loadFonts(), before
// the first text is laid out.
enum class FontLoading { now, later };

// Fusion style, palette, Roboto and the icon font, stylesheet. Safe to call again.
void install(QApplication &app, FontLoading fonts = FontLoading::now);

// Loads Roboto (system folder) and the icon font (data folder next to the library).
void loadFonts();
QString fontFamily();

// The icon font by code point, in its solid or regular style:
//   AppTheme::setIcon(label, Icons::videoSlash, QStringLiteral("×"), 40);
//   AppTheme::setIcon(label, 0xF058, QString(), 24, AppTheme::IconStyle::regular);
// Without the font file the fallback text shows. Icon-only labels are hidden from the
// accessibility tree or named by their caller.
enum class IconStyle { solid, regular };
// The families an icon is drawn with, in order: the glyphs the code names, then the full font.
// Empty when that style's font is not available.
QStringList iconFamilies(IconStyle style = IconStyle::solid);
bool hasIconFont(IconStyle style = IconStyle::solid);
// The full font, and the one cut down to the glyphs the code names (absent when the build
// could not cut it).
QString iconFontPath(IconStyle style);
QString usedIconFontPath(IconStyle style);
// The glyph for a code point, or the fallback text when the icon font is missing.
QString iconText(char32_t codePoint, const QString &fallback, IconStyle style = IconStyle::solid);
QFont iconFont(int pixelSize, IconStyle style = IconStyle::solid);
// Sets an icon glyph on a label (icon font at the given pixel size, else the fallback text).
void setIcon(QLabel *label, char32_t codePoint, const QString &fallback, int pixelSize,
             IconStyle style = IconStyle::solid);
// A glyph as an icon, drawn in the icon font's own face at any size; a null icon without the font.
// `side` places the glyph in a rectangle wider than it is high.
QIcon glyphIcon(char32_t codePoint, const QColor &color, const QColor &disabledColor,
                IconStyle style = IconStyle::solid, Qt::Alignment side = Qt::AlignCenter);
// A button showing a glyph before its text. The glyph is an icon, so the text (and the accessible
// name) stays plain and the glyph never depends on the text font's weight or on font fallback.
// A right-to-left button (set before this call) shows the glyph after the text.
void setTextWithIcon(QAbstractButton *button, char32_t codePoint, const QString &text, const QColor &color,
                     int pixelSize = 16, IconStyle style = IconStyle::solid);
// Hides a purely decorative widget (an icon glyph) from assistive tools.
void markDecorative(QWidget *widget);

// Text helpers: pixel size and weight on a copy of the widget's font.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// The same for text that mixes words and icon glyphs: the text family first, then the icon
// families of the style for the glyphs it lacks.
QFont fontWithIcons(int pixelSize, QFont::Weight weight = QFont::Normal, IconStyle style = IconStyle::solid);

// Folder searched for the icon font (tests may point it elsewhere).
void setDataFolder(const QString &folder);
QString dataFolder();

// Dynamic properties the stylesheet keys on.
inline constexpr const char *kRole = "qorbRole";
void setRole(QWidget *widget, const char *role);

} // namespace AppTheme

// Icon code points (solid set unless noted).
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
inline constexpr char32_t check = 0xF00C;
inline constexpr char32_t circleCheck = 0xF058; // also in the regular set
inline constexpr char32_t clock = 0xF017;       // regular set
inline constexpr char32_t cube = 0xF1B2;
inline constexpr char32_t thumbsUp = 0xF164;
inline constexpr char32_t listCheck = 0xF0AE;
inline constexpr char32_t fileLines = 0xF31C;
inline constexpr char32_t boxOpen = 0xF49E;
inline constexpr char32_t rotate = 0xF021;
inline constexpr char32_t moneyBillWave = 0xF53A;
inline constexpr char32_t arrowLeftLong = 0xF177;
inline constexpr char32_t rightLeft = 0xF362;
inline constexpr char32_t flagCheckered = 0xF11E;
inline constexpr char32_t ban = 0xF05E;
inline constexpr char32_t screwdriverWrench = 0xF7D9;
inline constexpr char32_t moneyBill = 0xF0D6;
inline constexpr char32_t exclamation = 0x21;
inline constexpr char32_t videoSlash = 0xF4E2;
inline constexpr char32_t play = 0xF04B;
inline constexpr char32_t pause = 0xF04C;
inline constexpr char32_t image = 0xF03E;
} // namespace Icons
