/*
 * Supplies the entries and counts that both the compact band and the side panel show, and builds
 * and paints the band. The follower copies the two counts, listens for changes and calls its owner
 * back once the copies are fresh. The band answers by replacing its buttons with ones made from
 * pendingActionEntries. A resize goes a lighter way and just gives the present buttons a new
 * width.
 */
#include "ui/widgets/home/pending_actions_widget.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/home/home_data_requests.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

// The order here is the order on screen. With counts 2 and 0, Retake is enabled, Mockups is not
// because its count is below 1, and PO Confirm is not because it has no domain, whatever its
// count.
std::vector<PendingActionEntry> pendingActionEntries(int retakeCount, int mockupCount)
{
    OdooOrderManager &orders = orderManager();
    return {
        {QStringLiteral(QORB_TR_KEY("Retake")), HomeIcon::flipCamera, retakeCount, orders.precheckRefusedDomain},
        {QStringLiteral(QORB_TR_KEY("Mockups")), HomeIcon::preview, mockupCount, orders.mockupSentDomain},
        {QStringLiteral(QORB_TR_KEY("PO Confirm")), HomeIcon::factCheck, 0, std::nullopt},
    };
}

PendingCountsFollower::PendingCountsFollower(HomeFetchRequests *requests, std::function<void()> changed)
    : _requests(requests), _changed(std::move(changed))
{
    // Without requests both counts stay 0 and nothing is listened to, so every entry comes out
    // disabled.
    if (!_requests)
        return;
    _retake = _requests->retakeCount().value();
    _mockup = _requests->mockupCount().value();
    // The listeners capture this, so a follower must stay where it was built; both owners hold it
    // as a plain member.
    _subscriptions.push_back(_requests->retakeCount().listen([this](int) { _syncCounts(); }));
    _subscriptions.push_back(_requests->mockupCount().listen([this](int) { _syncCounts(); }));
}

// Reads both counts again whichever one changed, so the owner sees a current pair. A refresh that
// changes both can call the owner twice.
void PendingCountsFollower::_syncCounts()
{
    if (!_requests)
        return;
    _retake = _requests->retakeCount().value();
    _mockup = _requests->mockupCount().value();
    if (_changed)
        _changed();
}

// ---- button ----

PendingActionButton::PendingActionButton(QString countText, QString label, HomeIcon icon,
                                         std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), _countText(std::move(countText)), _label(std::move(label)), _icon(icon),
      _action(std::move(action))
{
    // An empty action means a grey, disabled button without a badge, even if a count text was
    // given.
    setEnabled(bool(_action));
    setAccessibleName(_label);
    setText(_label);
    setCursor(_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_action)
            _action();
    });
}

void PendingActionButton::paintEvent(QPaintEvent *)
{
    const auto &t = AppTheme::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = bool(_action);
    if (enabled && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(t.brand.red(), t.brand.green(), t.brand.blue(), isDown() ? 40 : 20));
        p.drawRoundedRect(QRectF(rect()).adjusted(6, 0, -6, 0), 16, 16);
    }
    const QColor iconColor = enabled ? t.text : t.disabled;
    // In a button 120 wide the icon spans 28 to 92. A badge of the least width, 22, then spans 79
    // to 101 and overlaps the icon's upper right corner.
    const QRectF iconRect(width() / 2.0 - 32, 6, 64, 64);
    HomeIcons::paint(p, iconRect, _icon, iconColor);
    if (enabled) {
        const QFont badgeFont = AppTheme::font(12, QFont::Bold);
        const int w = std::max(22, QFontMetrics(badgeFont).horizontalAdvance(_countText) + 12);
        const QRectF badge(iconRect.right() - w / 2.0 - 2, iconRect.top() - 2, w, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(t.brand);
        p.drawRoundedRect(badge, 11, 11);
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, _countText);
    }
    // The label: up to two centred lines, shrinking down to 8 before it is cut.
    const QRectF labelBox(4, iconRect.bottom() + 6, width() - 8, height() - iconRect.bottom() - 8);
    p.setPen(enabled ? t.text : t.disabled);
    // At 120 by 120 the label box is 112 by 42, and its height is what limits the number of lines.
    // The measuring uses the same font and word wrap as the drawing, or the fit would not hold.
    for (int size = 14; size >= 8; --size) {
        const QFont font = AppTheme::font(size, QFont::Medium);
        const QRect needed =
            QFontMetrics(font).boundingRect(labelBox.toRect(), Qt::AlignHCenter | Qt::TextWordWrap, _label);
        // The width is checked too, because a single long word cannot wrap and comes out wider
        // than the box. Size 8 is taken even when it does not fit, so a label is drawn in any
        // case.
        if ((needed.height() <= labelBox.height() && needed.width() <= labelBox.width()) || size == 8) {
            p.setFont(font);
            p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _label);
            break;
        }
    }
}

// ---- band ----

PendingActionsWidget::PendingActionsWidget(HomeFetchRequests *requests, QWidget *parent)
    : QWidget(parent), _requests(requests), _counts(requests, [this] { _rebuild(); }), _title(new QLabel(this)),
      _refresh(new QToolButton(this)), _row(new QWidget(this))
{
    setObjectName(QStringLiteral("pendingActionsBand"));
    setFixedHeight(170);
    // A child widget does not fill its background by default; without this the Window colour set
    // below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::tokens().surface);
    setPalette(pal);
    _title->setFont(AppTheme::font(21, QFont::Bold));
    _refresh->setObjectName(QStringLiteral("pendingActionsRefresh"));
    _refresh->setIcon(HomeIcons::icon(HomeIcon::refresh, 22, AppTheme::tokens().text));
    _refresh->setIconSize({22, 22});
    _refresh->setAutoRaise(true);
    _refresh->setCursor(Qt::PointingHandCursor);
    connect(_refresh, &QToolButton::clicked, this, [this] {
        if (_requests)
            _requests->startRefreshCounts();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 20, 0);
    header->addWidget(_title);
    header->addWidget(_refresh);
    header->addStretch(1);
    layout->addLayout(header);
    _row->setFixedHeight(120);
    // Made with _row as its parent, the layout installs itself there, and _row->layout() finds it
    // from here on.
    new QHBoxLayout(_row);
    _row->layout()->setContentsMargins(0, 0, 0, 0);
    _row->layout()->setSpacing(0);
    layout->addWidget(_row);
    layout->addStretch(1);
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _rebuild(); });
    // Has to come after the row has its layout, which _rebuild empties and fills.
    _rebuild();
}

// Looked up at each call, as _rebuild replaces the buttons and no list of them is kept.
QList<PendingActionButton *> PendingActionsWidget::buttons() const
{
    return _row->findChildren<PendingActionButton *>();
}

// Sets the title and tooltip as well, so that one call also serves a change of locale.
void PendingActionsWidget::_rebuild()
{
    _title->setText(qorb::tr(QStringLiteral("Pending Actions")));
    _refresh->setToolTip(qorb::tr(QStringLiteral("Refresh")));
    _refresh->setAccessibleName(qorb::tr(QStringLiteral("Refresh pending actions")));
    // Takes out the stretch along with the buttons; otherwise each rebuild would leave one more
    // behind.
    while (QLayoutItem *item = _row->layout()->takeAt(0)) {
        disposeWidget(item->widget());
        delete item;
    }
    // Rounded down: a width of 400 gives 133 for each button, and the pixel left over goes to the
    // stretch at the end.
    const int buttonWidth = int(Breakpoints::widthOf(this) / 3);
    for (const PendingActionEntry &entry : pendingActionEntries(_counts.retakeCount(), _counts.mockupCount())) {
        std::function<void()> action;
        if (entry.enabled()) {
            // The action outlives the list of entries, so it keeps its own copy of the domain.
            const Json domain = *entry.domain;
            action = [this, domain] { PageLinks::openOrders(this, domain); };
        }
        // An entry with a domain passes its count even when it is 0, but the button paints it only
        // with an action.
        auto *button = new PendingActionButton(entry.domain ? QString::number(entry.count) : QString(),
                                               qorb::tr(entry.labelKey), entry.icon, std::move(action), _row);
        button->setObjectName(QStringLiteral("pendingAction_") + entry.labelKey);
        button->setFixedSize(std::max(1, buttonWidth), 120);
        _row->layout()->addWidget(button);
    }
    // QLayout has no addStretch; the cast holds because the constructor gave the row a
    // QHBoxLayout.
    static_cast<QHBoxLayout *>(_row->layout())->addStretch(1);
}

void PendingActionsWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Must match the width worked out in _rebuild, or the buttons would jump at the next change of
    // a count.
    const int buttonWidth = std::max(1, int(Breakpoints::widthOf(this) / 3));
    for (auto *button : buttons())
        button->setFixedSize(buttonWidth, 120);
}
