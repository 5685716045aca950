#pragma once

// Small building blocks of the detail pages: coloured labels, filled boxes, columns,
// scroll areas, an entrance animation and a picture decoded from base64.

#include "ui/theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QPainter;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ViewKit {

QLabel *text(const QString &value, int size, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr);
// "caption: value", or "caption:" without a value: the name of a widget showing a value beside
// its caption, so assistive tools read both at once and never meet the caption's twin.
QString captioned(const QString &caption, const QString &value);
// Names the label `captioned(caption, its text)`.
void nameByCaption(QLabel *value, const QString &caption);
// Paints the widget's background (a new plain widget when none is given).
QWidget *filled(const QColor &color, QWidget *widget = nullptr);
QVBoxLayout *column(QWidget *widget, int margin = 0, int spacing = 0);
// An icon glyph in a colour, hidden from assistive tools.
QLabel *glyph(char32_t codePoint, int pixelSize, const QColor &color,
              AppTheme::IconStyle style = AppTheme::IconStyle::solid);
// A centred message with a "Go back" button that pops the page's route; names start
// with `prefix` ("<prefix>Message", "<prefix>MessageText", "<prefix>MessageBack").
QWidget *messageWithBack(QWidget *page, const QString &text, const QString &prefix);
// Vertical scrolling only, no frame.
QScrollArea *scroller(QWidget *content);
// Scrolls the scroll area that holds `widget` (if any) until the whole widget shows.
void reveal(QWidget *widget);
// Fades the widget in where its layout puts it.
void fadeIn(QWidget *widget, int ms);
// Fades the widget in while it moves from `offset` beside its place, easing out.
void slideIn(QWidget *widget, QPoint offset, int ms);
inline void slideIn(QWidget *widget, int dx, int ms)
{
    slideIn(widget, QPoint(dx, 0), ms);
}
// The children stacked in the middle of a new box, each centred across; a negative spacing
// keeps the style's.
QWidget *centred(const QList<QWidget *> &children, int spacing = -1, QWidget *parent = nullptr);
// The picture cut to a circle of that size, with a one-pixel ring when a colour is given.
QPixmap circular(const QImage &image, int size, std::optional<QColor> ring = std::nullopt);
// A tile's cover picture: clips the painter to the box with rounded corners, fills it when
// a background is given and draws the picture over it, covering the whole box.
void paintCoverPicture(QPainter &painter, const QRectF &box, const QImage &image,
    std::optional<QColor> background = std::nullopt);

} // namespace ViewKit

// A picture decoded from base64, drawn to cover or to fit inside its white rounded box.
class CoverImage : public QWidget {
public:
    CoverImage(const QString &base64, bool cover, int radius, QWidget *parent = nullptr);
    bool hasImage() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QImage _image;
    bool _cover;
    int _radius;
};

// The red "Cancelled" ribbon across a header's top-right corner; clicks pass through.
class CancelledRibbon : public QWidget {
public:
    explicit CancelledRibbon(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};
