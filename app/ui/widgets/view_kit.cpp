/*
 * Builds small styled Qt widgets, animates them and paints pictures into rounded or circular
 * shapes. The builder functions keep no state: they return plain widgets or layouts, and Qt
 * parenting decides who frees them, so a result made without a parent belongs to the caller until
 * a layout or parent takes it. Colours go through palettes rather than style sheets. The two
 * widget classes at the end do their drawing in their paint events from what their constructors
 * set up.
 */
#include "ui/widgets/view_kit.h"

#include "logic/utils/image_utils.h"
#include "platform/translations.h"
#include "ui/navigation/navigator.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/app_theme.h"
#include "ui/widgets/home/large_banner_painter.h"

namespace ViewKit {

QLabel *text(const QString &value, int size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    label->setFont(AppTheme::font(size, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// Surrounding blanks are trimmed and a blank value leaves the bare caption: "Size" with " 4 "
// gives "Size: 4", with "  " it gives "Size:".
QString captioned(const QString &caption, const QString &value)
{
    const QString shown = value.trimmed();
    return shown.isEmpty() ? caption + QLatin1Char(':') : caption + QStringLiteral(": ") + shown;
}

// Reads the label's text at the moment of the call, so it has to be called again after the text
// changes or a screen reader keeps the old value.
void nameByCaption(QLabel *value, const QString &caption)
{
    value->setAccessibleName(captioned(caption, value->text()));
}

// With a null widget it makes a new one without a parent, which the caller must place or delete.
QWidget *filled(const QColor &color, QWidget *widget)
{
    if (!widget)
        widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
    return widget;
}

QVBoxLayout *column(QWidget *widget, int margin, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// The area takes ownership of the content and resizes it to the viewport. With the horizontal bar
// off, content whose minimum width exceeds the viewport is cut at the side.
QScrollArea *scroller(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

// Walks up the parents and scrolls only the nearest area whose content holds the widget; areas
// further out stay where they are. A null widget, or one outside such an area, does nothing.
void reveal(QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
            continue;
        // A message just shown moves what follows it: place everything first.
        if (QLayout *layout = area->widget()->layout())
            layout->activate();
        // Keeps 16 pixels of room above and below the widget, none at the sides.
        area->ensureWidgetVisible(widget, 0, 16);
        return;
    }
}

QLabel *glyph(char32_t codePoint, int pixelSize, const QColor &color, AppTheme::IconStyle style)
{
    auto *label = new QLabel;
    AppTheme::setIcon(label, codePoint, QString(), pixelSize, style);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    AppTheme::markDecorative(label);
    return label;
}

QWidget *messageWithBack(QWidget *page, const QString &message, const QString &prefix)
{
    auto *box = new QWidget;
    box->setObjectName(prefix + QStringLiteral("Message"));
    auto *layout = new QVBoxLayout(box);
    layout->addStretch();
    auto *label = new QLabel(message, box);
    label->setObjectName(prefix + QStringLiteral("MessageText"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(AppTheme::font(16));
    layout->addWidget(label, 0, Qt::AlignCenter);
    auto *back = new QPushButton(qorb::tr(QStringLiteral("Go back")), box);
    back->setObjectName(prefix + QStringLiteral("MessageBack"));
    // The page is the connection's context, so the click handler goes away with it and never uses
    // a dead pointer. The navigator is looked up on the click, so the page need not be inside one
    // yet when this is built.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *navigator = Navigator::of(page))
            navigator->pop();
    });
    layout->addWidget(back, 0, Qt::AlignCenter);
    layout->addStretch();
    return box;
}

// A widget holds one graphics effect, so an earlier one is deleted here. The animation frees
// itself when it ends, or goes with the widget if that is destroyed first; the effect stays
// installed at full opacity.
void fadeIn(QWidget *widget, int ms)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(ms);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The widget's position at the call is the resting place, so its layout must have placed it
// before. With an offset of (0, 20), a widget at (10, 50) starts at (10, 70) and rises to (10, 50)
// while it fades in.
void slideIn(QWidget *widget, QPoint offset, int ms)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    auto *group = new QParallelAnimationGroup(widget);
    auto *fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    auto *move = new QPropertyAnimation(widget, "pos", group);
    move->setStartValue(widget->pos() + offset);
    move->setEndValue(widget->pos());
    // The group has no duration of its own; equal times make the fade and the move end together.
    for (auto *animation : {fade, move}) {
        animation->setDuration(ms);
        animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Equal stretches above and below keep the children in the vertical middle. A negative spacing
// leaves the style's default.
QWidget *centred(const QList<QWidget *> &children, int spacing, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget *child : children)
        layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

QPixmap circular(const QImage &image, int size, std::optional<QColor> ring)
{
    QPixmap out(size, size);
    // A new pixmap's content is undefined, and the corners outside the circle are never painted.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, size, size);
    painter.setClipPath(clip);
    painter.drawImage(
        QRect(0, 0, size, size), image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    if (ring) {
        // The clip follows the circle's edge and would cut off the outer part of the ring's line.
        painter.setClipping(false);
        painter.setPen(QPen(*ring, 1));
        painter.drawEllipse(0, 0, size - 1, size - 1);
    }
    return out;
}

// The picture fills the box and its overhang is clipped: 200x100 in a 100x100 box keeps its size
// and loses 50 at each side. The clip replaces the painter's earlier one and is still set on
// return, so a caller that draws on must save and restore the painter.
void paintCoverPicture(QPainter &painter, const QRectF &box, const QImage &image, std::optional<QColor> background)
{
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    painter.setClipPath(shape);
    if (background)
        painter.fillRect(box, *background);
    if (image.isNull())
        return;
    const QSizeF s = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(
        QRectF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()), image);
}

} // namespace ViewKit

// A picture decoded from base64, drawn to cover or to fit inside its box.
CoverImage::CoverImage(const QString &base64, bool cover, int radius, QWidget *parent)
    : QWidget(parent), _cover(cover), _radius(radius)
{
    // Decoded once here, so that repaints only scale the finished image.
    _image = ImageUtils::getImageOrNull(base64);
    setAccessibleName(qorb::tr(QStringLiteral("Cover image")));
}

// A null image leaves a white outlined card. For a 200x100 picture in a 100x100 box, cover draws
// it at 200x100 with the sides clipped, while fit draws it at 100x50 with 25 of white above and
// below.
void CoverImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // One pixel of inset leaves room for the outline, half of whose width lies outside the path.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    clip.addRoundedRect(box, _radius, _radius);
    p.fillPath(clip, Qt::white);
    if (!_image.isNull()) {
        p.save();
        p.setClipPath(clip);
        const QSizeF scaled =
            QSizeF(_image.size()).scaled(box.size(), _cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
            scaled.width(), scaled.height());
        p.drawImage(target, _image);
        // Drops the clip before the outline is drawn, which would otherwise lose its outer half.
        p.restore();
    }
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    p.drawPath(clip);
}

CancelledRibbon::CancelledRibbon(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cancelledRibbon"));
    // Mouse events pass through to the widget underneath, which stays clickable where the ribbon
    // covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(100, 100);
    setAccessibleName(qorb::tr(QStringLiteral("Cancelled")));
}

void CancelledRibbon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    LargeBannerPainter(QColor(0xF4, 0x43, 0x36), qorb::tr(QStringLiteral("Cancelled")), AppTheme::font(12, QFont::Bold))
        .paint(p, size());
}
