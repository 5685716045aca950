/*
 * Shows the latest orders as a scrolling row of cards, inside a titled band with refresh and
 * view-all buttons. The row derives one state (loading, failed, empty or cards) from the order
 * manager's observables and the failure flag of the fetch requests, and rebuilds itself whenever
 * one of them changes. The band holds no order data: its refresh button only starts a request, and
 * the row follows the observables on its own.
 */
#include "ui/widgets/home/orders_horizontal_cards_widget.h"

#include "logic/home/home_data_requests.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/home/card_order_summary_widget.h"
#include "ui/widgets/home/desktop_scrollable_row.h"
#include "ui/widgets/home/home_icons.h"
#include "ui/widgets/progress_spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

// The requests may be null; the failed state then cannot occur.
OrdersHorizontalCardsWidget::OrdersHorizontalCardsWidget(HomeFetchRequests *requests, QWidget *parent)
    : QWidget(parent), _requests(requests), _stack(new QStackedLayout(this)), _message(new QLabel(this))
{
    setObjectName(QStringLiteral("ordersHorizontalCards"));
    setFixedHeight(kRowHeight);
    auto *loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressSpinner(36, loading), 0, Qt::AlignCenter);
    // This page must be added first, because _rebuild selects it by index 0.
    _stack->addWidget(loading);
    _message->setObjectName(QStringLiteral("lastOrdersMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setFont(AppTheme::font(15));
    QPalette pal = _message->palette();
    pal.setColor(QPalette::WindowText, AppTheme::tokens().textMuted);
    _message->setPalette(pal);
    _stack->addWidget(_message);

    OdooOrderManager &orders = orderManager();
    // One generic handler serves observables of different types. It ignores the value passed and
    // lets _rebuild read all of them afresh.
    auto changed = [this](const auto &) { _rebuild(); };
    _subscriptions.push_back(orders.lastOrders().listen(changed));
    _subscriptions.push_back(orders.lastOrdersLoaded().listen(changed));
    if (_requests)
        _subscriptions.push_back(_requests->lastOrdersFailed().listen(changed));
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    // Sets the first state directly, without relying on a subscription to report the current
    // value.
    _rebuild();
}

// Only the empty and failed states show text of this widget, so the others need nothing here. It
// reads _state, which _rebuild therefore sets before calling it.
void OrdersHorizontalCardsWidget::_retranslate()
{
    if (_state == State::empty)
        _message->setText(qorb::tr(QStringLiteral("No orders yet")));
    else if (_state == State::failed)
        _message->setText(qorb::tr(QStringLiteral("Unable to fetch data")));
}

void OrdersHorizontalCardsWidget::_rebuild()
{
    OdooOrderManager &orders = orderManager();
    const bool failed = _requests && _requests->lastOrdersFailed().value();
    State next;
    // A failure counts only while nothing has been loaded. With three orders loaded and a later
    // refresh failed, the cards stay; with nothing loaded, the same failure shows the message.
    if (!orders.lastOrdersLoaded().value())
        next = failed ? State::failed : State::loading;
    else if (orders.lastOrders().value().isEmpty())
        next = State::empty;
    else
        next = State::cards;

    // The old row goes even when the next state is cards again, since cards are built anew from
    // the current list. Deletion is deferred so that a rebuild set off from within the row does
    // not destroy it under the running code.
    if (_row) {
        _stack->removeWidget(_row);
        _row->deleteLater();
        _row = nullptr;
    }
    _state = next;
    switch (next) {
    case State::loading: _stack->setCurrentIndex(0); break;
    case State::empty:
    case State::failed:
        _retranslate();
        _stack->setCurrentWidget(_message);
        break;
    case State::cards: {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("lastOrdersContent"));
        auto *layout = new QHBoxLayout(content);
        layout->setContentsMargins(13, 0, 0, 0);
        layout->setSpacing(0);
        // Ties the content to the size its layout asks for, so it grows with the number of cards
        // and is not squeezed into the visible width.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        for (const SaleOrder &order : orders.lastOrders().value())
            layout->addWidget(new CardOrderSummaryWidget(order, content));
        _row = new DesktopScrollableRow(content, kRowHeight, kScrollStep, this);
        _stack->addWidget(_row);
        _stack->setCurrentWidget(_row);
        // The cards were created before their content had a place in the window, so they are
        // measured again once the row is in the stack.
        for (auto *card : content->findChildren<CardOrderSummaryWidget *>())
            card->refreshSize();
        break;
    }
    }
}

void OrdersHorizontalCardsWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_row) {
        // A new size of this row can come with a new window size, so the cards are measured again.
        for (auto *card : _row->findChildren<CardOrderSummaryWidget *>())
            card->refreshSize();
    }
}

bool OrdersHorizontalCardsWidget::event(QEvent *event)
{
    // Cards take their width from the window, known once the row is placed in it.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (_row) {
            for (auto *card : _row->findChildren<CardOrderSummaryWidget *>())
                card->refreshSize();
        }
    }
    // The events are only observed above; the base class still has to handle them.
    return QWidget::event(event);
}

// The band and its inner row share the same requests object, so the refresh button and the failure
// message concern the same fetch.
LastOrdersHorizontalCardListWidget::LastOrdersHorizontalCardListWidget(HomeFetchRequests *requests, QWidget *parent)
    : QWidget(parent), _requests(requests), _title(new QLabel(this)), _refresh(new QToolButton(this)),
      _viewAll(new QPushButton(this)), _cards(new OrdersHorizontalCardsWidget(requests, this))
{
    setObjectName(QStringLiteral("lastOrdersBand"));
    setFixedHeight(310);
    // A child widget does not paint its palette's window colour by itself; without this the muted
    // background would not appear.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::tokens().surfaceMuted);
    setPalette(pal);

    const auto &t = AppTheme::tokens();
    _title->setFont(AppTheme::font(21, QFont::Bold));
    _refresh->setObjectName(QStringLiteral("lastOrdersRefresh"));
    _refresh->setIcon(HomeIcons::icon(HomeIcon::refresh, 22, t.text));
    _refresh->setIconSize({22, 22});
    _refresh->setAutoRaise(true);
    _refresh->setCursor(Qt::PointingHandCursor);
    connect(_refresh, &QToolButton::clicked, this, [this] {
        // Without a requests object the button stays visible but a click does nothing.
        if (_requests)
            _requests->startRefreshLastOrders();
    });
    _viewAll->setObjectName(QStringLiteral("lastOrdersViewAll"));
    AppTheme::setRole(_viewAll, "text");
    _viewAll->setIcon(HomeIcons::icon(HomeIcon::arrowForward, 16, t.text));
    _viewAll->setIconSize({14, 14});
    // Reversing the direction of the button puts the arrow after the text.
    _viewAll->setLayoutDirection(Qt::RightToLeft);
    _viewAll->setCursor(Qt::PointingHandCursor);
    connect(_viewAll, &QPushButton::clicked, this, [this] { PageLinks::openOrders(this); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 12, 0);
    header->addWidget(_title);
    header->addWidget(_refresh);
    // The stretch keeps the title and refresh button together at the left and pushes the view-all
    // button to the right edge.
    header->addStretch(1);
    header->addWidget(_viewAll);
    auto *headerBox = new QWidget(this);
    headerBox->setFixedHeight(40);
    headerBox->setLayout(header);
    layout->addWidget(headerBox);
    layout->addWidget(_cards);
    // Takes up whatever the fixed height of 310 leaves below the header and the cards, keeping
    // both at the top.
    layout->addStretch(1);

    // Covers only the band's own texts; the inner row has its own connection for its message.
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    _retranslate();
}

void LastOrdersHorizontalCardListWidget::_retranslate()
{
    _title->setText(qorb::tr(QStringLiteral("Last Orders")));
    _refresh->setToolTip(qorb::tr(QStringLiteral("Refresh")));
    _refresh->setAccessibleName(qorb::tr(QStringLiteral("Refresh last orders")));
    _viewAll->setText(qorb::tr(QStringLiteral("View all")));
    // Reads back the text just set, so it has to come after setText to follow a change of
    // language.
    _viewAll->setAccessibleName(_viewAll->text());
}
