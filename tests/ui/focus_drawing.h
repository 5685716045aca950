#pragma once

// What a focused control draws, compared with what it drew unfocused.

#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// What a control shows inside its edges, grabbed through its window so that anything drawn over
// it counts. The last `edge` pixels of the edge are left out: a focused text box colours its frame.
inline QImage insideOf(QWidget *control, int edge = 2)
{
    QWidget *window = control->window();
    const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
    return window->grab(rect.adjusted(edge, edge, -edge, -edge)).toImage().convertToFormat(QImage::Format_RGB32);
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

inline bool outlineAt(const QImage &image, int x, int y, int contrast = 90)
{
    const auto differs = [contrast](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >= contrast;
    };
    const QRgb here = image.pixel(x, y);
    return (x + 1 < image.width() && differs(here, image.pixel(x + 1, y)))
        || (y + 1 < image.height() && differs(here, image.pixel(x, y + 1)));
}

// `keptContrast` is the contrast an outline needs in `after` to count as kept: below 90, a
// control that recolours its text or fill when focused keeps the shapes it drew.
inline InsideChange insideChange(const QImage &before, const QImage &after, int keptContrast = 90)
{
    InsideChange change;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (!outlineAt(before, x, y))
                continue;
            ++change.outlines;
            change.kept += outlineAt(after, x, y, keptContrast);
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

// How much of each side of `control` shows the ring: the share of the side's middle half where,
// going inwards from 6 pixels (logical) outside the control's edge to 6 pixels inside it, the
// window's rendering has the ring's dark line right beside its light one. The ring lies around
// the control, or just inside its edge where the window or a viewport leaves no room outside.
struct RingSides {
    double top = 0, bottom = 0, left = 0, right = 0;
    double least() const { return std::min({top, bottom, left, right}); }
};

inline RingSides ringSides(QWidget *control)
{
    const QColor dark = AppTheme::tokens().text, light = AppTheme::tokens().surface;
    QWidget *window = control->window();
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shot.devicePixelRatio();
    const QRect logical(control->mapTo(window, QPoint(0, 0)), control->size());
    const QRect r(QPoint(qRound(logical.left() * ratio), qRound(logical.top() * ratio)),
                  QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    const auto near = [](QRgb p, const QColor &c) {
        return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) <= 30;
    };
    const int reach = qRound(6 * ratio);
    enum Side { top, bottom, left, right };
    const auto share = [&](Side side) {
        const bool across = side == top || side == bottom;
        const int from = across ? r.left() : r.top();
        const int length = across ? r.width() : r.height();
        int marked = 0, total = 0;
        for (int i = from + length / 4; i < from + length * 3 / 4; ++i, ++total) {
            bool wasDark = false;
            for (int d = -reach; d <= reach; ++d) {
                const QPoint p = side == top      ? QPoint(i, r.top() + d)
                                 : side == bottom ? QPoint(i, r.bottom() - d)
                                 : side == left   ? QPoint(r.left() + d, i)
                                                  : QPoint(r.right() - d, i);
                if (!shot.rect().contains(p)) {
                    wasDark = false;
                    continue;
                }
                const QRgb pixel = shot.pixel(p);
                if (wasDark && near(pixel, light)) {
                    ++marked;
                    break;
                }
                wasDark = near(pixel, dark);
            }
        }
        return total ? double(marked) / total : 0.0;
    };
    return {share(top), share(bottom), share(left), share(right)};
}

// What a control shows inside the band the ring may take just inside its edge.
inline QImage contentOf(QWidget *control)
{
    return insideOf(control, 5);
}

// Whether all of `control` lies inside what its parents show of it: a page's view cuts what
// lies under a bar fixed below or above it.
inline bool whollyInView(QWidget *control)
{
    QRect rect = control->rect();
    QRect shown = rect;
    for (QWidget *w = control; !w->isWindow(); w = w->parentWidget()) {
        rect.translate(w->pos());
        shown.translate(w->pos());
        shown &= w->parentWidget()->rect();
    }
    return shown == rect;
}

// A control Tab reached: whether the ring showed on all four sides of it, and how much of what
// it drew without focus it still drew with it.
struct TabStop {
    QString name;
    RingSides ring;
    InsideChange content;
    bool ringed = false;
    bool inView = false; // all of it shown when Tab reached it
    std::string describe() const
    {
        return name.toStdString() + ": ring top " + std::to_string(ring.top) + ", bottom " + std::to_string(ring.bottom)
               + ", left " + std::to_string(ring.left) + ", right " + std::to_string(ring.right) + "; "
               + std::to_string(content.kept) + " of " + std::to_string(content.outlines) + " outlines kept";
    }
};

inline QString stopName(QWidget *w)
{
    QString name = w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + name + QStringLiteral("\"");
}

// Presses Tab from the focused control until focus comes round again (at most `limit` times).
// Each control reached is drawn with focus and without it: it wears the ring when the ring's
// colours show on all four sides of it, and keeps what it drew unfocused inside the ring.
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
        TabStop stop;
        stop.name = stopName(w);
        stop.inView = whollyInView(w);
        stop.ring = ringSides(w);
        const QImage focused = contentOf(w);
        w->clearFocus();
        QTest::qWait(10);
        // A control may recolour its own text or fill when focused; its shapes stay.
        stop.content = insideChange(contentOf(w), focused, 30);
        w->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
        // A control shown only while focus is by it (the bar under a form's fields) hid when it
        // lost focus: it is reached again the way Tab reached it.
        if ((QApplication::focusWidget() != w || !w->isVisible()) && from) {
            from->setFocus(Qt::TabFocusReason);
            QTest::keyClick(from, Qt::Key_Tab);
            QTest::qWait(10);
            if (QApplication::focusWidget() != w) {
                ADD_FAILURE() << "Tab from " << stopName(from).toStdString() << " no longer reaches "
                              << stop.name.toStdString();
                break;
            }
        }
        stop.ringed = stop.ring.least() >= 0.9 && (!stop.content.outlines || stop.content.keptShare() >= 0.97);
        stops.push_back(stop);
    }
    return stops;
}
