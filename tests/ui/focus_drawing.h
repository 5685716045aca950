#pragma once

// What a focused control draws, compared with what it drew unfocused.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <vector>

// What a control shows inside its edges, grabbed through its window so that anything drawn over
// it counts. The last 2 pixels of the edge are left out: a focused text box colours its frame.
inline QImage insideOf(QWidget *control)
{
    QWidget *window = control->window();
    const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
    return window->grab(rect.adjusted(2, 2, -2, -2)).toImage().convertToFormat(QImage::Format_RGB32);
}

// The outlines a rendering shows (pixels whose colour differs clearly from the one to their right
// or below: the strokes of text, the lines of rows and pictures) and how many of them another
// rendering of the same size still shows. A selection or a current row recoloured by focus keeps
// the outlines of what it covers; a control that stopped drawing its content loses them.
struct InsideChange {
    int outlines = 0;
    int kept = 0;
    double keptShare() const { return outlines ? double(kept) / outlines : 0.0; }
};

inline bool outlineAt(const QImage &image, int x, int y)
{
    const auto differs = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >= 90;
    };
    const QRgb here = image.pixel(x, y);
    return (x + 1 < image.width() && differs(here, image.pixel(x + 1, y)))
        || (y + 1 < image.height() && differs(here, image.pixel(x, y + 1)));
}

inline InsideChange insideChange(const QImage &before, const QImage &after)
{
    InsideChange change;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (!outlineAt(before, x, y))
                continue;
            ++change.outlines;
            change.kept += outlineAt(after, x, y);
        }
    }
    return change;
}

// How much of each edge of a rendering changed between two renderings: the share of the edge's
// length (its middle half) where a pixel within 4 pixels (logical) of the edge changed strongly.
struct EdgeChange {
    double top = 0, bottom = 0, left = 0, right = 0;
    double least() const { return std::min({top, bottom, left, right}); }
};

inline EdgeChange edgeChange(const QImage &before, const QImage &after)
{
    const auto strong = [&](int x, int y) {
        const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 150;
    };
    const int w = before.width(), h = before.height();
    const int depth = int(4 * before.devicePixelRatio());
    const auto share = [&](bool horizontal, bool farSide) {
        const int length = horizontal ? w : h;
        int marked = 0, total = 0;
        for (int i = length / 4; i < length * 3 / 4; ++i, ++total) {
            for (int d = 0; d < std::min(depth, horizontal ? h : w); ++d) {
                const int x = horizontal ? i : (farSide ? w - 1 - d : d);
                const int y = horizontal ? (farSide ? h - 1 - d : d) : i;
                if (strong(x, y)) {
                    ++marked;
                    break;
                }
            }
        }
        return total ? double(marked) / total : 0.0;
    };
    return {share(true, false), share(true, true), share(false, false), share(false, true)};
}

// A control's rectangle in its window, with the band the ring takes around it.
inline QRect ringArea(QWidget *window, QWidget *control)
{
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-4, -4, 4, 4);
}

// A control Tab reached, and whether the ring showed all around it.
struct TabStop {
    QString name;
    bool ringed = false;
};

inline QString stopName(QWidget *w)
{
    QString name = w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + name + QStringLiteral("\"");
}

// Presses Tab from the focused control until focus comes round again (at most `limit` times);
// each control reached is drawn without focus and with it, and wears the ring when its edges
// changed strongly all around.
inline std::vector<TabStop> tabStops(QWidget *window, int limit = 60)
{
    std::vector<TabStop> stops;
    std::vector<QWidget *> seen;
    for (int i = 0; i < limit; ++i) {
        QWidget *from = QApplication::focusWidget();
        QTest::keyClick(from ? from : window, Qt::Key_Tab);
        QTest::qWait(10);
        QWidget *w = QApplication::focusWidget();
        if (!w || std::find(seen.begin(), seen.end(), w) != seen.end())
            break;
        seen.push_back(w);
        const QImage focused = window->grab(ringArea(window, w)).toImage();
        w->clearFocus();
        QTest::qWait(10);
        const QImage unfocused = window->grab(ringArea(window, w)).toImage();
        w->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
        stops.push_back({stopName(w), edgeChange(unfocused, focused).least() >= 0.8});
    }
    return stops;
}
