/*
 * Draws the floating button and unfolds its actions over the order page. One animated value,
 * _progress, drives the icon turn, the height and opacity of the items and the strength of the
 * veil. setOpen() flips _open at once and starts the animation, whose ticks lay out the items
 * again; the widget keeps covering the page until the fold back has finished and then shrinks to
 * the corner. Pressing an item starts the fold before its signal goes out.
 */
#include "ui/pages/orders/order_action_button.h"

#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

namespace {
constexpr int kButton = 56;
constexpr int kMargin = 16;
constexpr int kStep = 70;
constexpr int kDurationMs = 250;
constexpr char32_t kMenu = 0xF0C9;
constexpr char32_t kClose = 0xF00D;
constexpr char32_t kReturn = 0xF3E5;
constexpr char32_t kChat = 0xF075;
constexpr qreal kTurnDegrees = 90;

// The round toggle: its menu icon turns into a close icon as the items unfold, both
// turning a quarter turn while one fades into the other.
class ActionToggle : public QToolButton {
public:
    explicit ActionToggle(QWidget *parent) : QToolButton(parent) { setFixedSize(kButton, kButton); }
    void setProgress(qreal progress)
    {
        _progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(hasFocus() ? QPen(QColor(0x8A, 0x55, 0x00), 3) : Qt::NoPen);
        p.setBrush(QColor(0xF0, 0xA1, 0x28));
        // The 3-pixel focus ring is centred on the outline, so an inset of 1.5 keeps all of it
        // inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        p.setFont(AppTheme::iconFont(22));
        p.setPen(Qt::white);
        p.translate(QRectF(rect()).center());
        // The origin now lies in the middle of the button, so a box centred on it lets each icon
        // turn around its own centre.
        const QRectF box(-kButton / 2.0, -kButton / 2.0, kButton, kButton);
        auto glyph = [&](char32_t code, const QString &fallback, qreal angle, qreal opacity) {
            if (opacity <= 0)
                return;
            p.save();
            p.rotate(angle);
            p.setOpacity(opacity);
            p.drawText(box, Qt::AlignCenter, AppTheme::iconText(code, fallback));
            p.restore();
        };
        // At progress 0.5 the menu icon stands at 45 degrees and the close icon at -45, both half
        // opaque. At 1 the close icon is upright and the menu icon is skipped.
        glyph(kMenu, QStringLiteral("≡"), kTurnDegrees * _progress, 1 - _progress);
        glyph(kClose, QStringLiteral("×"), kTurnDegrees * (_progress - 1), _progress);
    }

private:
    qreal _progress = 0;
};
} // namespace

OrderActionButton::OrderActionButton(QWidget *page) : QWidget(page), _toggle(new ActionToggle(this))
{
    setObjectName(QStringLiteral("orderActionButton"));
    _toggle->setObjectName(QStringLiteral("orderActionToggle"));
    connect(_toggle, &QToolButton::clicked, this, [this] { setOpen(!_open); });
    _items << _item(qorb::tr(QStringLiteral("View Returns (RMA)")), "view_rmas_fab", kReturn,
                    &OrderActionButton::viewReturns)
           << _item(qorb::tr(QStringLiteral("Request Return (RMA)")), "request_rma_fab", kReturn,
                    &OrderActionButton::requestReturn)
           << _item(qorb::tr(QStringLiteral("Chat")), "order_chat_fab", kChat, &OrderActionButton::chat);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(kDurationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _progress = value.toReal();
        static_cast<ActionToggle *>(_toggle)->setProgress(_progress);
        _layoutItems();
    });
    // The last tick of a fold has already set _progress to 0, so placeIn() now shrinks the widget
    // to the button and the page gets its mouse input back.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (!_open)
            placeIn(parentWidget() ? parentWidget()->size() : size());
    });
    // Not a change of state, so no animation starts; the call sets the accessible name and the
    // first position.
    setOpen(false);
}

QPushButton *OrderActionButton::_item(const QString &label, const char *name, char32_t icon,
                                      void (OrderActionButton::*signal)())
{
    auto *button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    AppTheme::setTextWithIcon(button, icon, label, Qt::white);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #F0A128; color: white; border-radius: 20px;"
                                         " padding: 8px 18px; font-weight: bold; }"));
    button->setFont(AppTheme::font(14, QFont::Bold));
    // _layoutItems() casts the item's effect to this type without a check, so each item must have
    // one.
    button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    connect(button, &QPushButton::clicked, this, [this, signal] {
        setOpen(false);
        Q_EMIT(this->*signal)();
    });
    return button;
}

void OrderActionButton::setOpen(bool open)
{
    const bool changed = open != _open;
    _open = open;
    _toggle->setAccessibleName(open ? qorb::tr(QStringLiteral("Close actions")) : qorb::tr(QStringLiteral("Actions")));
    // Items stay shown (and focusable) while they fold back; the page is covered until then.
    if (open)
        for (QPushButton *item : _items)
            item->setVisible(_offers(item));
    // A change in the middle of an animation starts from the current _progress: reopened at 0.4,
    // the items rise from 0.4 to 1 without a jump.
    if (changed) {
        _animation->stop();
        _animation->setStartValue(_progress);
        _animation->setEndValue(open ? 1.0 : 0.0);
        _animation->start();
    }
    if (parentWidget())
        placeIn(parentWidget()->size());
    // Escape reaches keyPressEvent() only while the focus is on this widget or one of its
    // children.
    if (open)
        setFocus();
}

void OrderActionButton::placeIn(const QSize &pageSize)
{
    // A fold that is still running counts as covering. Closed on a page of 400 by 800, the button
    // sits at 328, 728, which leaves 16 pixels to both edges.
    const bool covering = _open || _progress > 0;
    if (covering)
        setGeometry(0, 0, pageSize.width(), pageSize.height());
    else
        setGeometry(pageSize.width() - kButton - kMargin, pageSize.height() - kButton - kMargin, kButton, kButton);
    for (QPushButton *item : _items)
        item->setVisible(covering && _offers(item));
    _layoutItems();
    raise();
}

void OrderActionButton::setAfterSaleActions(bool offered)
{
    if (_afterSale == offered)
        return;
    _afterSale = offered;
    if (parentWidget())
        placeIn(parentWidget()->size());
}

bool OrderActionButton::_offers(const QPushButton *item) const
{
    return _afterSale || item->objectName() == QLatin1String("order_chat_fab");
}

void OrderActionButton::_layoutItems()
{
    // Closed, the widget is just the button; open, it covers the page. The items rise
    // from the button to their places, 70 apart, as the progress goes from 0 to 1.
    const bool covering = _open || _progress > 0;
    // The toggle must stay in place on the page when the widget changes size. Closed, the widget
    // itself already keeps the margin from the page edge; covering, the margin has to be taken off
    // here.
    const int right = covering ? width() - kMargin : width();
    const int bottom = covering ? height() - kMargin : height();
    _toggle->move(right - kButton, bottom - kButton);
    int place = 0;
    for (QPushButton *item : _items) {
        if (!_offers(item))
            continue;
        item->adjustSize();
        // Only offered items take a place, so Chat alone moves down to the first one. On a covered
        // page 800 high the toggle's centre is at 756, and three fully open items are centred at
        // 686, 616 and 546.
        const int centreY = bottom - kButton / 2 - qRound(kStep * ++place * _progress);
        // An item 40 high is inset by 8 from the toggle's right edge, the same gap it has above
        // and below within a 56-pixel row.
        item->move(right - item->width() - (kButton - item->height()) / 2, centreY - item->height() / 2);
        static_cast<QGraphicsOpacityEffect *>(item->graphicsEffect())->setOpacity(_progress);
    }
    update();
}

void OrderActionButton::paintEvent(QPaintEvent *)
{
    if (_progress <= 0)
        return;
    QPainter p(this);
    // The veil follows the same progress, with an alpha of 89 halfway and 178 when fully open.
    p.fillRect(rect(), QColor(255, 255, 255, qRound(178 * _progress)));
}

void OrderActionButton::mousePressEvent(QMouseEvent *event)
{
    // The toggle and the items take their own presses, so a press that arrives here while open is
    // on the veil and folds the menu.
    if (_open)
        setOpen(false);
    QWidget::mousePressEvent(event);
}

void OrderActionButton::keyPressEvent(QKeyEvent *event)
{
    if (_open && event->key() == Qt::Key_Escape) {
        setOpen(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

qreal OrderActionButton::iconAngle() const
{
    return kTurnDegrees * _progress;
}
