/*
 * Builds and paints a side panel of pending-action entries that switches between a narrow icon
 * form and a wide one with labels. The content is not updated in place: a changed count, a new
 * locale or a toggle makes the panel drop its widgets and build them again, because an item takes
 * its count, label and form at construction. Counts arrive through the follower, whose callback is
 * _rebuild. Clicks leave through the action stored in an item, which opens the orders, or through
 * the refresh button, which asks the requests for new counts.
 */
#include "ui/widgets/home/pending_actions_vertical_widget.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/home/home_data_requests.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

PendingActionItem::PendingActionItem(const PendingActionEntry &entry, QString label, bool expanded,
                                     std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), _count(entry.count), _icon(entry.icon), _label(std::move(label)), _expanded(expanded),
      _action(std::move(action))
{
    // Named from the untranslated key, so the name stays the same in each language.
    setObjectName(QStringLiteral("pendingItem_") + entry.labelKey);
    setText(_label);
    setAccessibleName(_label);
    // The action doubles as the enabled flag: an empty one leaves the item disabled, so it emits
    // no clicks and is painted grey.
    setEnabled(bool(_action));
    setFixedHeight(44);
    setCursor(_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The collapsed form paints no label, so the tooltip carries it: a count of 3 gives "Mockups
    // (3)", a count of 0 just "Mockups".
    if (!_expanded)
        setToolTip(_count > 0 ? _label + QStringLiteral(" (") + QString::number(_count) + QStringLiteral(")") : _label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_action)
            _action();
    });
}

void PendingActionItem::enterEvent(QEnterEvent *event)
{
    // Paint reads this flag for the tint, so each change of it needs an update().
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PendingActionItem::leaveEvent(QEvent *event)
{
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PendingActionItem::paintEvent(QPaintEvent *)
{
    const auto &t = AppTheme::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = bool(_action);
    if (enabled && (_hover || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(t.brand.red(), t.brand.green(), t.brand.blue(), isDown() ? 46 : 24));
        p.drawRoundedRect(QRectF(rect()).adjusted(6, 2, -6, -2), 8, 8);
    }
    // The collapsed icon is centred in the present width: 20 at the final 64. While the panel is
    // still shrinking from 220, it starts at 98 and slides left with the width.
    const qreal iconX = _expanded ? 18 : (width() - 24) / 2.0;
    const QRectF iconRect(iconX, (height() - 24) / 2.0, 24, 24);
    HomeIcons::paint(p, iconRect, _icon, enabled ? t.brand : t.disabled);
    if (_count > 0) {
        const QFont badgeFont = AppTheme::font(10, QFont::Bold);
        const QString text = QString::number(_count);
        // At least 16 wide, so a single digit sits in a full circle. The badge is centred on the
        // icon's right edge; in the 44 high item the icon starts at 10 and the badge at 3.
        const qreal w = std::max(16, QFontMetrics(badgeFont).horizontalAdvance(text) + 8);
        const QRectF badge(iconRect.right() - w / 2, iconRect.top() - 7, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(t.brand);
        p.drawRoundedRect(badge, 8, 8);
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    if (!_expanded)
        return;
    // The right limit of the label, moved left when a pill takes the space. At a width of 220 it
    // is 208; a 24 wide pill moves it to 176. The label starts at 56, so it gets 152 without a
    // pill and 120 with one.
    qreal right = width() - 12;
    if (_count > 0) {
        const QFont pillFont = AppTheme::font(11, QFont::Bold);
        const QString text = QString::number(_count);
        const qreal w = std::max(24, QFontMetrics(pillFont).horizontalAdvance(text) + 14);
        const QRectF pill(right - w, (height() - 20) / 2.0, w, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(t.brand);
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(pillFont);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
        right = pill.left() - 8;
    }
    const QFont labelFont = AppTheme::font(13, QFont::Medium);
    p.setFont(labelFont);
    p.setPen(enabled ? QColor(0x21, 0x21, 0x21) : t.disabled);
    const QRectF labelBox(iconRect.right() + 14, 0, right - iconRect.right() - 14, height());
    p.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(labelFont).elidedText(_label, Qt::ElideRight, int(labelBox.width())));
}

PendingActionsVerticalWidget::PendingActionsVerticalWidget(HomeFetchRequests *requests, QWidget *parent)
    : QWidget(parent), _requests(requests), _counts(requests, [this] { _rebuild(); }), _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("pendingActionsPanel"));
    setFixedWidth(kCollapsedWidth);
    _layout->setContentsMargins(0, 8, 0, 12);
    _layout->setSpacing(0);
    // Labels and tooltips are translated while they are built, so a new locale needs a full
    // rebuild.
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _rebuild(); });
    // The follower has already copied the counts, so the first build need not wait for a change.
    _rebuild();
}

// The pointers hold only until the next _rebuild, which disposes of these items and makes new
// ones.
QList<PendingActionItem *> PendingActionsVerticalWidget::items() const
{
    return _items;
}

void PendingActionsVerticalWidget::setExpanded(bool expanded)
{
    if (expanded == _expanded)
        return;
    _expanded = expanded;
    // Two running animations would both set the width. The stopped one deletes itself, as it was
    // started with DeleteWhenStopped, which is why _animation is a QPointer.
    if (_animation)
        _animation->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // Starts from the present width, so a toggle halfway turns back smoothly: collapsing at 150
    // runs from 150 to 64.
    animation->setStartValue(width());
    animation->setEndValue(expanded ? kExpandedWidth : kCollapsedWidth);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setFixedWidth(v.toInt()); });
    _animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // Runs at once, not when the animation ends: the items already have their new form while the
    // width is still moving.
    _rebuild();
}

QWidget *PendingActionsVerticalWidget::_buildHeader()
{
    const auto &t = AppTheme::tokens();
    auto *header = new QWidget(this);
    header->setFixedHeight(40);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(_expanded ? 16 : 0, 0, _expanded ? 8 : 0, 0);
    auto *toggle = new QToolButton(header);
    toggle->setObjectName(QStringLiteral("pendingActionsToggle"));
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setIconSize({22, 22});
    toggle->setIcon(HomeIcons::icon(_expanded ? HomeIcon::chevronRight : HomeIcon::chevronLeft, 22, t.text));
    const QString tip = _expanded ? qorb::tr(QStringLiteral("Collapse")) : qorb::tr(QStringLiteral("Expand"));
    toggle->setToolTip(tip);
    toggle->setAccessibleName(tip);
    connect(toggle, &QToolButton::clicked, this, [this] { setExpanded(!_expanded); });
    if (_expanded) {
        auto *title = new QLabel(header);
        title->setObjectName(QStringLiteral("pendingActionsTitle"));
        title->setFont(AppTheme::font(14, QFont::Bold));
        const QString text = qorb::tr(QStringLiteral("Pending Actions"));
        // Cut to 150 (220 less 70), measured from the final width because the panel may still be
        // growing when the header is built.
        title->setText(QFontMetrics(title->font()).elidedText(text, Qt::ElideRight, kExpandedWidth - 70));
        row->addWidget(title, 1);
        row->addWidget(toggle);
    } else {
        row->addWidget(toggle, 0, Qt::AlignCenter);
    }
    return header;
}

PendingActionItem *PendingActionsVerticalWidget::_buildActionItem(const PendingActionEntry &entry)
{
    std::function<void()> action;
    if (entry.enabled()) {
        // Copied into the action, since the entry belongs to a list that is gone when _rebuild
        // returns. enabled() has already made sure that there is a domain.
        const Json domain = *entry.domain;
        action = [this, domain] { PageLinks::openOrders(this, domain); };
    }
    return new PendingActionItem(entry, qorb::tr(entry.labelKey), _expanded, std::move(action), this);
}

void PendingActionsVerticalWidget::_rebuild()
{
    // Spacings and the stretch are layout items without a widget, so disposeWidget gets null for
    // them. This loop may run inside a click of the toggle it removes: destroying that button
    // directly here would pull it away under its own signal.
    while (QLayoutItem *item = _layout->takeAt(0)) {
        disposeWidget(item->widget());
        delete item;
    }
    _layout->addWidget(_buildHeader());
    _layout->addSpacing(12);
    // The old pointers must go before new items are appended, or items() would hand out disposed
    // ones.
    _items.clear();
    bool first = true;
    for (const PendingActionEntry &entry : pendingActionEntries(_counts.retakeCount(), _counts.mockupCount())) {
        if (!first)
            _layout->addSpacing(4);
        first = false;
        _items.append(_buildActionItem(entry));
        _layout->addWidget(_items.last());
    }
    // Takes the spare height and so keeps the refresh button at the bottom.
    _layout->addStretch(1);
    auto *refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("pendingActionsRefresh"));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setIconSize({22, 22});
    refresh->setIcon(HomeIcons::icon(HomeIcon::refresh, 22, AppTheme::tokens().text));
    refresh->setToolTip(qorb::tr(QStringLiteral("Refresh")));
    refresh->setAccessibleName(qorb::tr(QStringLiteral("Refresh pending actions")));
    connect(refresh, &QToolButton::clicked, this, [this] {
        // The requests may be destroyed before the panel; the QPointer is null then and the click
        // does nothing.
        if (_requests)
            _requests->startRefreshCounts();
    });
    _layout->addWidget(refresh, 0, Qt::AlignHCenter);
}
