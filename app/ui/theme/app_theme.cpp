#include "ui/theme/app_theme.h"
#include "ui/theme/font_preparation.h"

#include "ui/widgets/accessible_button.h"
#include "ui/widgets/accessible_scroll_area.h"
#include "ui/widgets/keyboard_focus.h"
#include "ui/widgets/safe_html.h"
#include "ui/widgets/step_press_gate.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QLoggingCategory>
#include <QStyle>
#include <QProxyStyle>
#include <QScrollArea>
#include <QStyleFactory>

#include <future>
#include <optional>
#include <system_error>

#if QORB_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

Q_LOGGING_CATEGORY(lcTheme, "qorb.theme")

// The pictures are compiled into this static library; its resources need an explicit start.
static void initAssetResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(done);
}

namespace AppTheme {
namespace {

struct FontState {
    bool loaded = false;
    QString family = QStringLiteral("Roboto");
    // Each icon style is registered when first asked for.
    std::optional<QStringList> iconFamilies;
    std::optional<QStringList> regularIconFamilies;
    QString dataFolder;
    // Fontconfig's own set-up, read ahead by prepareFonts().
    std::future<void> fontconfig;
};

FontState &state()
{
    static FontState s;
    return s;
}

// Roboto from the system's font configuration when it knows the family (shared with every
// program, nothing to register); otherwise the files of the system's folder are registered.
void loadRoboto()
{
    if (QFontDatabase::families().contains(QStringLiteral("Roboto")))
        return;
    const QString systemFolder = QStringLiteral("/usr/share/fonts/truetype/roboto");
    if (!QFileInfo::exists(systemFolder))
        return;
    QDirIterator it(systemFolder, {QStringLiteral("Roboto-*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            qCDebug(lcTheme) << "Font not loaded:" << path;
    }
}

// Registers one font file; its family name, or empty when it cannot be loaded.
QString loadFontFile(const QString &path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        qCWarning(lcTheme) << "Icon font could not be loaded:" << path;
        return {};
    }
    return families.first();
}

// Loads one style of the icon font: the glyphs the code names, cut from the full font at
// build time (a small file, so little of it is held in memory), then the full font for any
// other glyph (a status icon chosen by the backend), opened only when such a glyph is drawn.
// Empty when the full font is missing.
QStringList loadIconFonts(IconStyle style)
{
    const QString path = iconFontPath(style);
    if (!QFileInfo::exists(path)) {
        qCInfo(lcTheme) << "Icon font not found; icons fall back to text:" << path;
        return {};
    }
    QStringList families;
    const QString used = usedIconFontPath(style);
    if (QFileInfo::exists(used))
        families << loadFontFile(used);
    families << loadFontFile(path);
    families.removeAll(QString());
    return families;
}

} // namespace

const Tokens &tokens()
{
    static const Tokens t;
    return t;
}

void setDataFolder(const QString &folder)
{
    state().dataFolder = folder;
}

QString dataFolder()
{
    if (!state().dataFolder.isEmpty())
        return state().dataFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data");
}

#if QORB_HAVE_FONTCONFIG
namespace {
void waitForFontconfig()
{
    if (state().fontconfig.valid())
        state().fontconfig.get();
}
} // namespace
#endif

void prepareFonts()
{
#if QORB_HAVE_FONTCONFIG
    FontState &s = state();
    if (s.loaded || s.fontconfig.valid())
        return;
    try {
        // Fontconfig is thread-safe: a font database that asks before this read ends makes a
        // configuration of its own, and the first one made is kept. A failed read leaves the
        // database to try again, as it would alone.
        s.fontconfig = std::async(std::launch::async, [] { FcInit(); });
    } catch (const std::system_error &e) {
        qCInfo(lcTheme) << "The font configuration is read when first used:" << e.what();
        return;
    }
    // Qt's font database drops fontconfig's configuration as the application goes: a program
    // that leaves before its first text waits for the read here, before that.
    qAddPostRoutine(waitForFontconfig);
#endif
}

void loadFonts()
{
    FontState &s = state();
    if (s.loaded)
        return;
    s.loaded = true;
#if QORB_HAVE_FONTCONFIG
    waitForFontconfig();
#endif
    loadRoboto();
    if (!QFontDatabase::families().contains(QStringLiteral("Roboto")))
        qCInfo(lcTheme) << "Roboto is not available; the default sans-serif font is used";
}

QString iconFontPath(IconStyle style)
{
    return dataFolder()
           + (style == IconStyle::solid ? QStringLiteral("/fonts/fa-solid-900.ttf") : QStringLiteral("/fonts/fa-regular-400.ttf"));
}

QString usedIconFontPath(IconStyle style)
{
    return dataFolder()
           + (style == IconStyle::solid ? QStringLiteral("/fonts/fa-solid-900-used.ttf")
                                        : QStringLiteral("/fonts/fa-regular-400-used.ttf"));
}

QString fontFamily()
{
    return state().family;
}

QStringList iconFamilies(IconStyle style)
{
    std::optional<QStringList> &families =
        style == IconStyle::solid ? state().iconFamilies : state().regularIconFamilies;
    if (!families)
        families = loadIconFonts(style);
    return *families;
}

bool hasIconFont(IconStyle style)
{
    return !iconFamilies(style).isEmpty();
}

QString iconText(char32_t codePoint, const QString &fallback, IconStyle style)
{
    if (!hasIconFont(style))
        return fallback;
    return QString::fromUcs4(&codePoint, 1);
}

QFont iconFont(int pixelSize, IconStyle style)
{
    QFont f;
    f.setFamilies(iconFamilies(style));
    f.setPixelSize(pixelSize);
    // Both styles may share one family name; the weight picks the style.
    f.setWeight(style == IconStyle::solid ? QFont::Black : QFont::Normal);
    return f;
}

namespace {

// A decorative widget as assistive tools see it: no text, never showing.
class DecorativeAccessible : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface *decorativeFactory(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && object->property("qorbDecorative").toBool())
        return new DecorativeAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void markDecorative(QWidget *widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(decorativeFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty("qorbDecorative", true);
}

namespace {

class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(QString glyph, IconStyle style, QColor color, QColor disabledColor, Qt::Alignment side)
        : _glyph(std::move(glyph)), _style(style), _color(color), _disabledColor(disabledColor), _side(side)
    {
    }
    // The glyph fills a square at one side of a wider rectangle; the rest is the gap to the text.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const int size = std::max(1, std::min(rect.width(), rect.height()));
        QRect square(0, 0, size, size);
        square.moveCenter(rect.center());
        if (_side & Qt::AlignLeft)
            square.moveLeft(rect.left());
        else if (_side & Qt::AlignRight)
            square.moveRight(rect.right());
        painter->save();
        painter->setFont(iconFont(size, _style));
        painter->setPen(mode == QIcon::Disabled ? _disabledColor : _color);
        painter->drawText(square, Qt::AlignCenter, _glyph);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::TextAntialiasing);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine *clone() const override { return new GlyphIconEngine(*this); }

private:
    QString _glyph;
    IconStyle _style;
    QColor _color;
    QColor _disabledColor;
    Qt::Alignment _side;
};

} // namespace

QIcon glyphIcon(char32_t codePoint, const QColor &color, const QColor &disabledColor, IconStyle style,
                Qt::Alignment side)
{
    if (!hasIconFont(style))
        return {};
    return QIcon(new GlyphIconEngine(QString::fromUcs4(&codePoint, 1), style, color, disabledColor, side));
}

void setTextWithIcon(QAbstractButton *button, char32_t codePoint, const QString &text, const QColor &color,
                     int pixelSize, IconStyle style)
{
    button->setText(text);
    button->setAccessibleName(text);
    // The glyph sits on the side away from the text, leaving a gap of half its size.
    const bool rightToLeft = button->layoutDirection() == Qt::RightToLeft;
    button->setIcon(
        glyphIcon(codePoint, color, tokens().textMuted, style, rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    button->setIconSize(QSize(pixelSize + pixelSize / 2, pixelSize));
}

void setIcon(QLabel *label, char32_t codePoint, const QString &fallback, int pixelSize, IconStyle style)
{
    markDecorative(label);
    label->setText(iconText(codePoint, fallback, style));
    if (hasIconFont(style)) {
        label->setFont(iconFont(pixelSize, style));
        return;
    }
    QFont f = label->font();
    f.setPixelSize(std::max(10, pixelSize * 2 / 3));
    label->setFont(f);
}

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont fontWithIcons(int pixelSize, QFont::Weight weight, IconStyle style)
{
    QFont f = font(pixelSize, weight);
    f.setFamilies(QStringList{fontFamily()} + iconFamilies(style));
    return f;
}

void setRole(QWidget *widget, const char *role)
{
    widget->setProperty(kRole, QString::fromLatin1(role));
    // A widget not yet polished picks the role up when it is first shown. Polishing it now
    // would make that first polish put back the font it had at this point, dropping a font
    // set in between (an icon label's face).
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QPalette palette()
{
    const Tokens &t = tokens();
    QPalette p;
    p.setColor(QPalette::Window, t.surface);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Base, t.surface);
    p.setColor(QPalette::AlternateBase, t.surfaceMuted);
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::PlaceholderText, t.textMuted);
    p.setColor(QPalette::Button, t.surfaceMuted);
    p.setColor(QPalette::ButtonText, t.text);
    p.setColor(QPalette::Highlight, t.brand);
    p.setColor(QPalette::HighlightedText, t.onBrand);
    p.setColor(QPalette::Link, t.text);
    p.setColor(QPalette::LinkVisited, t.text);
    p.setColor(QPalette::BrightText, t.error);
    p.setColor(QPalette::Mid, t.divider);
    p.setColor(QPalette::Dark, t.textMuted);
    p.setColor(QPalette::Light, t.surfaceWarm);
    p.setColor(QPalette::Shadow, t.veil);
    p.setColor(QPalette::ToolTipBase, t.text);
    p.setColor(QPalette::ToolTipText, t.surface);
    p.setColor(QPalette::Disabled, QPalette::Text, t.disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.disabled);
    return p;
}

// Refers to palette roles only: Highlight is the brand colour, BrightText the error colour,
// Mid the divider, Dark the muted text, Light the warm surface, Button the grey surface.
QString styleSheet()
{
    return QStringLiteral(R"(
QLabel[qorbRole="headline"] { font-size: 32px; font-weight: 700; }
QLabel[qorbRole="title"] { font-size: 22px; font-weight: 600; }
QLabel[qorbRole="body"] { font-size: 16px; }
QLabel[qorbRole="muted"] { font-size: 13px; color: palette(dark); }
QLabel[qorbRole="error"] { font-size: 14px; color: palette(bright-text); }
QLabel[qorbRole="fieldError"] { font-size: 12px; color: palette(bright-text); }
QLabel[qorbRole="fieldLabel"] { font-size: 13px; color: palette(dark); }
QLabel[qorbRole="icon"] { color: palette(dark); }
QLabel[qorbRole="accentIcon"] { color: palette(highlight); }

QPushButton[qorbRole="primary"] {
    background: palette(highlight); color: palette(highlighted-text);
    border: 2px solid transparent; border-radius: 15px; padding: 8px 20px; font-size: 15px; font-weight: 600;
    min-height: 24px;
}
QPushButton[qorbRole="primary"]:hover { background: palette(highlight); border: 2px solid palette(highlighted-text); }
QPushButton[qorbRole="primary"]:focus { border: 2px solid palette(dark); }
QPushButton[qorbRole="primary"]:disabled { background: palette(mid); color: palette(dark); }

QPushButton[qorbRole="secondary"] {
    background: palette(button); color: palette(text);
    border: none; border-radius: 8px; padding: 10px 22px; font-size: 15px;
}
QPushButton[qorbRole="secondary"]:disabled { color: palette(dark); }

QPushButton[qorbRole="text"] {
    background: transparent; color: palette(text); border: none; padding: 6px 10px; font-size: 14px;
}
/* The focus line takes its 2px from the bottom padding, so the text stays where it was. */
QPushButton[qorbRole="text"]:focus { border-bottom: 2px solid palette(highlight); padding-bottom: 4px; }
QPushButton[qorbRole="text"]:disabled { color: palette(dark); }
QPushButton[qorbRole="link"] {
    background: transparent; color: palette(text); border: none; padding: 6px 10px;
    font-size: 14px; text-decoration: underline;
}
QPushButton[qorbRole="link"]:focus { color: palette(highlight); }
QPushButton[qorbRole="linkOnDark"] {
    background: transparent; color: palette(base); border: none; padding: 6px 10px;
    font-size: 13px; text-decoration: underline;
}
QPushButton[qorbRole="back"] {
    background: transparent; color: palette(text); border: none; border-radius: 18px;
    padding: 6px 12px; font-size: 14px;
}
QPushButton[qorbRole="back"]:hover { background: palette(button); }

QLineEdit {
    background: transparent; border: none; border-bottom: 1px solid palette(mid);
    border-top-left-radius: 4px; border-top-right-radius: 4px;
    padding: 6px 2px; font-size: 16px; selection-background-color: palette(highlight);
}
QLineEdit:focus { border-bottom: 2px solid palette(highlight); }
QLineEdit[invalid="true"] { border-bottom: 2px solid palette(bright-text); }
QPlainTextEdit { border: 1px solid palette(mid); border-radius: 4px; font-size: 15px; }
QPlainTextEdit:focus { border: 2px solid palette(highlight); }
QPlainTextEdit[invalid="true"], QComboBox[invalid="true"] { border: 2px solid palette(bright-text); }

QPushButton[qorbRole="segment"] {
    background: palette(base); color: palette(text); border: 1px solid palette(mid); padding: 8px 12px;
}
QPushButton[qorbRole="segment"]:checked { background: palette(highlight); color: palette(highlighted-text); }
QPushButton[qorbRole="chip"] {
    background: palette(button); color: palette(text); border: 1px solid palette(mid);
    border-radius: 14px; padding: 6px 14px;
}
QPushButton[qorbRole="chip"]:checked { background: palette(highlight); color: palette(highlighted-text); }
QPushButton[qorbRole="segment"]:focus, QPushButton[qorbRole="chip"]:focus { border: 2px solid palette(dark); }

QFrame[qorbRole="card"] {
    background: palette(base); border: 1px solid palette(mid); border-radius: 16px;
}
QFrame[qorbRole="divider"] { background: palette(mid); max-height: 1px; min-height: 1px; }
QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }
)");
}

namespace {

// Fusion with the theme's palette as the style's own. A palette set on the application
// instead gives every widget a palette of its own, and the style's picture cache, keyed by
// palette, then gains entries with every screen built that are never used again.
// Scroll areas are frameless and show what lies under them. Done here rather than by a
// stylesheet rule: a rule on a scroll area makes the stylesheet style keep an entry for each
// viewport it paints, never dropped when the viewport goes.
class ThemeStyle : public QProxyStyle {
public:
    explicit ThemeStyle(QStyle *base) : QProxyStyle(base) {}
    QPalette standardPalette() const override { return palette(); }
    void polish(QPalette &pal) override { pal = palette(); }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        // The bullet of the theme's font: Fusion's (U+25CF) is missing from it, so typing a
        // password would look up and load a fallback font.
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        if (auto *area = qobject_cast<QScrollArea *>(widget)) {
            area->setFrameShape(QFrame::NoFrame);
            area->viewport()->setAutoFillBackground(false);
        }
    }
    using QProxyStyle::polish;
};

} // namespace

void install(QApplication &app, FontLoading fonts)
{
    initAssetResources();
    if (fonts == FontLoading::now)
        loadFonts();
    app.setStyle(new ThemeStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // Drops a palette set on the application earlier, so the style's one applies.
    app.setPalette(QPalette());
    QFont base(fontFamily());
    base.setPixelSize(14);
    app.setFont(base);
    app.setStyleSheet(styleSheet());
    installPlainTextLabels(app);
    AccessibleScrollArea::install();
    AccessibleButton::install();
    KeyboardFocus::install(app);
    StepPressGate::install(app);
}

} // namespace AppTheme
