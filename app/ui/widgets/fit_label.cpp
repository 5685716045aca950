/*
 * Draws a text at the largest pixel size within two bounds at which it wraps into the allowed
 * number of lines, and shortens it with an ellipsis when no size will do. _fit() alone makes that
 * decision: painting, heightForWidth() and the queries each call it with a width, and nothing is
 * cached, so they agree for equal widths. Setters that change the measurements call
 * updateGeometry() as well as update(), while alignment and outline only repaint.
 */
#include "ui/widgets/fit_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// The text broken into lines of at most `width` pixels with `font`.
QStringList wrap(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line has no extent until its width is set, so this must come before its start and
        // length are read. A word wider than the line is broken inside.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

FitLabel::FitLabel(const QString &text, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(text);
}

void FitLabel::setText(const QString &text)
{
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FitLabel::setFit(int maxLines, int minPixelSize, int maxPixelSize)
{
    // Bounds given the wrong way round are put in order: setFit(0, 30, 20) becomes one line
    // between 20 and 30 pixels.
    _maxLines = std::max(1, maxLines);
    _minPixelSize = std::max(1, std::min(minPixelSize, maxPixelSize));
    _maxPixelSize = std::max(minPixelSize, maxPixelSize);
    updateGeometry();
    update();
}

void FitLabel::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

void FitLabel::setWeight(QFont::Weight weight)
{
    _weight = weight;
    updateGeometry();
    update();
}

QFont FitLabel::_fontAt(int pixelSize) const
{
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setWeight(_weight);
    return f;
}

FitLabel::Fit FitLabel::_fit(int width) const
{
    Fit fit;
    width = std::max(1, width);
    // Tries each size downwards and takes the first that fits. With bounds 12 to 20 and two lines
    // allowed, a text needing three lines at 20 and 19 but two at 18 gets 18.
    for (int size = _maxPixelSize; size >= _minPixelSize; --size) {
        const QFont f = _fontAt(size);
        const QStringList lines = wrap(_text, f, width);
        // Counting lines is not enough: a line holds at least one character, which can be wider
        // than a very narrow label.
        const bool widthFits = std::all_of(lines.begin(), lines.end(), [&](const QString &l) {
            return QFontMetrics(f).horizontalAdvance(l) <= width;
        });
        if (lines.size() <= _maxLines && widthFits) {
            return Fit{size, lines, false, QFontMetrics(f).lineSpacing()};
        }
    }
    // Nothing fits: the smallest size, cut after the last allowed line.
    const QFont f = _fontAt(_minPixelSize);
    const QFontMetrics metrics(f);
    QStringList lines = wrap(_text, f, width);
    const bool cut = lines.size() > _maxLines;
    // The surplus lines are joined to the last allowed one before eliding. With lines A, B, C and
    // two allowed, "B C" is shortened; B alone would fit and show no ellipsis.
    QString last = cut ? QStringList(lines.mid(_maxLines - 1)).join(QLatin1Char(' ')) : lines.value(lines.size() - 1);
    lines = lines.mid(0, std::min<qsizetype>(lines.size(), _maxLines));
    if (!lines.isEmpty()) {
        lines.last() = metrics.elidedText(last, Qt::ElideRight, width);
    }
    return Fit{_minPixelSize, lines, true, metrics.lineSpacing()};
}

int FitLabel::fittedPixelSize() const
{
    return _fit(width()).pixelSize;
}

bool FitLabel::isElided() const
{
    return _fit(width()).elided;
}

QStringList FitLabel::shownLines() const
{
    return _fit(width()).lines;
}

QSize FitLabel::sizeHint() const
{
    const QFont f = _fontAt(_maxPixelSize);
    // Asks for the whole text on one line at the largest size, with two pixels to spare.
    const int w = QFontMetrics(f).horizontalAdvance(_text) + 2;
    return {w, heightForWidth(w)};
}

QSize FitLabel::minimumSizeHint() const
{
    return {QFontMetrics(_fontAt(_minPixelSize)).averageCharWidth() * 3, heightForWidth(width())};
}

int FitLabel::heightForWidth(int width) const
{
    const Fit fit = _fit(width);
    return std::max<int>(1, int(fit.lines.size())) * fit.lineHeight;
}

void FitLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // minimumSizeHint() takes its height from the current width, so the layout has to ask again
    // after a resize.
    updateGeometry();
}

void FitLabel::setOutline(const QColor &color, qreal width)
{
    _outlineColor = color;
    _outlineWidth = std::max<qreal>(0, width);
    update();
}

void FitLabel::paintEvent(QPaintEvent *)
{
    const Fit fit = _fit(width());
    QPainter p(this);
    const QFont font = _fontAt(fit.pixelSize);
    p.setFont(font);
    p.setPen(palette().color(QPalette::WindowText));
    const int total = int(fit.lines.size()) * fit.lineHeight;
    // Goes negative when the text is taller than the label: 60 pixels of text in a height of 40
    // start at -10 when centred, losing the same amount above and below.
    int y = (_alignment & Qt::AlignVCenter) ? (height() - total) / 2 : (_alignment & Qt::AlignBottom) ? height() - total : 0;
    const QFontMetricsF metrics(font);
    for (const QString &line : fit.lines) {
        const QRect box(0, y, width(), fit.lineHeight);
        y += fit.lineHeight;
        if (_outlineWidth <= 0) {
            p.drawText(box, int(_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
            continue;
        }
        // Outlined: the glyphs' path, stroked under its fill (half the stroke stays outside).
        const qreal advance = metrics.horizontalAdvance(line);
        const qreal x = (_alignment & Qt::AlignHCenter) ? (width() - advance) / 2
                        : (_alignment & Qt::AlignRight) ? width() - advance
                                                        : 0;
        // addText() places text by its baseline, not in a box. For a box of 24, a font height of
        // 20 and an ascent of 16, the baseline lies 2 + 16 = 18 below the box's top.
        const qreal baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        QPainterPath path;
        path.addText(x, baseline, font, line);
        p.setRenderHint(QPainter::Antialiasing);
        // An outline of 2 is stroked 4 wide; the fill must follow, as it covers the inner half.
        p.strokePath(path, QPen(_outlineColor, _outlineWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, palette().color(QPalette::WindowText));
    }
}
