/*
 * Shows one return by following the return manager's published record. loadData settles the id and
 * hands the request to the held load; the load's callback and the change listener both end in
 * _scheduleRebuild, which folds them into a single _rebuild from the event loop. _rebuild closes
 * the open panel and replaces the whole body with a message, a spinner or the built views.
 * actionsFor and alertsFor derive button and chip states from the record alone, so they need no
 * page. The panel and order methods read the manager's current return at the moment of the click.
 */
#include "ui/pages/returns/rma_page.h"

#include "logic/activity_tracker.h"
#include "logic/device/firebase_manager.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/navigation/route_ids.h"
#include "ui/pages/held_record_load.h"
#include "ui/pages/returns/rma_detail_panels.h"
#include "ui/pages/returns/rma_page_views.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/tooltip_panel.h"
#include "ui/widgets/view_kit.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kDone = QStringLiteral("done");
const QString kDraft = QStringLiteral("draft");
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// Empty when the reception move or its picking is absent, so a missing picking compares as not
// done in the callers.
QString receptionPickingState(const Rma &rma)
{
    return rma.stockMove && rma.stockMove->picking ? rma.stockMove->picking->state : QString();
}

} // namespace

RmaPage::RmaPage(std::optional<Rma> rma, std::optional<qint64> id, std::optional<QString> tag, QWidget *parent)
    : QWidget(parent), _rma(std::move(rma)), _id(id), _tag(std::move(tag))
{
    setObjectName(QStringLiteral("rmaPage"));
    setAccessibleName(qorb::tr(QStringLiteral("Return")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &RmaPage::handleRefresh);

    // Has to exist before the first _rebuild below, which reads the shown record, the message and
    // the loading flag from it.
    _load = new HeldRecordLoad<Rma>(rmaManager().currentRma(), "return",
                                    qorb::tr(QStringLiteral("This return could not be found.")), this,
                                    [this] { _scheduleRebuild(); });
    _watch = rmaManager().currentRma().listen([this](const auto &) { _scheduleRebuild(); });
    // The desktop build has no producer for these streams.
    _rmaPush = firebase().pushMessagesRmaStream().listen([this](const PushMessage &) { loadData(); });
    _repairPush = firebase().pushMessagesRmaRepairStream().listen([this](const PushMessage &) { loadData(); });
    activityTracker().trackScreenView(QStringLiteral("RmaPage"), QStringLiteral("rma_detail"));
    _rebuild();
    // Waits for the event loop, so the constructor has returned and the creator can have placed
    // the page before loadData asks for its route.
    QTimer::singleShot(0, this, &RmaPage::loadData);
}

RmaPage::~RmaPage() = default;

bool RmaPage::isLoading() const
{
    return _load->isLoading();
}

// With a route argument of 42, a return with id 7 and an id of 9 the result is 42; without a
// readable argument it is 7, and without the return as well it is 9.
std::optional<qint64> RmaPage::resolveRmaId(const QVariant &routeArgument, const std::optional<Rma> &rma,
                                            std::optional<qint64> id)
{
    if (const auto fromRoute = idFromRouteArgument(routeArgument))
        return fromRoute;
    if (rma)
        return rma->id;
    return id;
}

RmaPage::Actions RmaPage::actionsFor(const Rma &rma)
{
    Actions out;
    const QString picking = receptionPickingState(rma);
    out.pickup.label = qorb::tr(QStringLiteral("Pickup"));
    out.pickup.enabled = rma.receptionMoveId != 0;
    out.pickup.badge = picking == kDone ? QStringLiteral("✓") : QStringLiteral("!");
    // Red needs a required pickup, a return past draft and a picking that is not done. A draft
    // return shows its "!" in grey, and a done picking has a grey "✓".
    out.pickup.badgeColor = rma.requirePickup && rma.state != kDraft && picking != kDone ? kRed : kGrey;

    out.claim.label = rma.operationName.isEmpty() ? qorb::tr(QStringLiteral("Claim"))
                                                 : RmaStateData::operationText(rma.operationName);
    out.claim.enabled = rma.repair.has_value();

    out.quotation.label = qorb::tr(QStringLiteral("Quotation"));
    const bool confirm = rma.repair && rma.repair->requireCustomerConfirmation;
    // confirm is true only with a repair, so the order of the two operands guards the dereference.
    out.quotation.enabled = confirm && !rma.repair->saleOrderIds.isEmpty();
    // Without a required confirmation the badge stays empty and none is painted. Otherwise a
    // missing order gives a grey "!", an order in state "done" a green "✓", and an order in
    // another state a red "!".
    if (confirm) {
        const auto &quotation = rma.repair->order;
        const bool done = quotation && quotation->state == kDone;
        out.quotation.badge = done ? QStringLiteral("✓") : QStringLiteral("!");
        out.quotation.badgeColor = !quotation ? kGrey : (done ? kGreen : kRed);
    }

    out.delivery.label = qorb::tr(QStringLiteral("Delivery"));
    out.delivery.enabled = rma.linkedOrderDeliveryCount > 0;
    return out;
}

QStringList RmaPage::alertsFor(const Rma &rma)
{
    QStringList out;
    if (rma.state != kDraft && receptionPickingState(rma) != kDone)
        out << qorb::tr(QStringLiteral("Product Pickup Pending"));
    // Narrower than the red badge in actionsFor: an order that is neither "sent" nor "done" turns
    // the badge red but adds no chip.
    if (rma.repair && rma.repair->requireCustomerConfirmation && rma.repair->order
        && rma.repair->order->state == QStringLiteral("sent"))
        out << qorb::tr(QStringLiteral("Quotation Pending"));
    return out;
}

void RmaPage::loadData()
{
    const RouteSettings *route = Navigator::routeOf(this);
    const auto id = resolveRmaId(route ? route->arguments : QVariant(), _rma, _id);
    if (!_tag)
        _tag = QStringLiteral("rma-default-tag");
    if (!id) {
        qCWarning(_log) << "No return id to load";
        _load->notFound();
        return;
    }
    getRma(*id);
}

void RmaPage::handleRefresh()
{
    qCDebug(_log) << "Refreshing return page";
    loadData();
}

// A QCoro task starts running when it is called, so the load proceeds although loadData drops the
// returned task.
QCoro::Task<void> RmaPage::getRma(qint64 id)
{
    _load->start(id);
    co_await _load->finish(rmaManager().getRma(id), id);
}

void RmaPage::_scheduleRebuild()
{
    if (_rebuildPending)
        return;
    // Further requests before the timer fires are absorbed by this flag. It is cleared before
    // _rebuild runs, so a request made during the rebuild queues another one and is not lost.
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        _rebuildPending = false;
        _rebuild();
    });
}

void RmaPage::_rebuild()
{
    const auto &shown = _load->shown();
    const auto &message = _load->message();
    // A panel belongs to the build it was opened from.
    if (_panel)
        _panel->close();
    QWidget *next = nullptr;
    // The message needs an empty record: one that arrives while a return is held does not push the
    // return off the screen.
    if (!shown && message) {
        _view = View::message;
        next = ViewKit::messageWithBack(this, *message, QStringLiteral("rma"));
    } else if (!shown) {
        _view = View::waiting;
        next = new QWidget;
        auto *layout = new QVBoxLayout(next);
        auto *spinner = new ProgressSpinner(48, next);
        spinner->setObjectName(QStringLiteral("rmaPageSpinner"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        _view = View::shown;
        next = RmaPageViews(this, *shown, _load->isLoading()).build();
    }
    // Read before the old body goes. A body without this area leaves the stored value alone, so
    // the position survives a spell of the waiting view.
    if (auto *area = _body ? _body->findChild<QScrollArea *>(QStringLiteral("rmaScroll")) : nullptr)
        _scrollPosition = area->verticalScrollBar()->value();
    if (_body) {
        layout()->removeWidget(_body);
        _body->hide();
        // Deferred deletion keeps the old widgets valid for a handler still on the call stack,
        // while hide takes them off the screen at once.
        _body->deleteLater();
    }
    _body = next;
    layout()->addWidget(_body);
    if (auto *area = _body->findChild<QScrollArea *>(QStringLiteral("rmaScroll"))) {
        const int position = _scrollPosition;
        // A new area has no scroll range until its layout has run, and setValue would clamp to
        // that. The area is the timer's context, so nothing fires if it is deleted first.
        QTimer::singleShot(0, area, [area, position] { area->verticalScrollBar()->setValue(position); });
    }
    Q_EMIT rebuilt();
}

void RmaPage::showPanel(Panel kind, QWidget *anchor)
{
    const auto &shown = rmaManager().currentRma().value();
    if (!shown || !anchor)
        return;
    if (_panel)
        _panel->close();
    QWidget *content = nullptr;
    switch (kind) {
    case Panel::pickup: content = new RmaPickupDetailsWidget(*shown); break;
    case Panel::delivery: content = new RmaDeliveryDetailsWidget(*shown); break;
    case Panel::quote:
        if (!shown->repair)
            return;
        content = new RmaQuoteDetailsWidget(*shown, [this](const Rma &rma) { openQuotation(rma); });
        break;
    }
    _panel = new TooltipPanel(this, anchor, content, TooltipPanel::directionFor(anchor));
    _panelKind = kind;
    connect(_panel, &TooltipPanel::closed, this, [this, panel = _panel.data()] {
        // A closed signal can arrive after another panel has taken the place; comparing with the
        // captured pointer keeps it from clearing the new panel's state.
        if (_panel == panel) {
            _panel = nullptr;
            _panelKind.reset();
        }
    });
    _panel->open();
}

void RmaPage::hideQuotePanel()
{
    if (_panel && _panelKind == Panel::quote)
        _panel->close();
}

void RmaPage::openQuotation(const Rma &rma)
{
    if (!rma.repair || !rma.repair->order)
        return;
    hideQuotePanel();
    // The page opened is the repair's order, but the tag uses the return's own order: quotation 81
    // on a return of order 40 opens order 81 with "tagOrder40".
    PageLinks::openOrderById(this, rma.repair->order->id, QStringLiteral("tagOrder") + QString::number(rma.orderId));
}

void RmaPage::openOriginalOrder()
{
    if (const auto &shown = rmaManager().currentRma().value())
        PageLinks::openOrderById(this, shown->orderId, QStringLiteral("tagOrder") + QString::number(shown->orderId));
}

void RmaPage::openRepairChat()
{
    if (const auto &shown = rmaManager().currentRma().value(); shown && shown->repair)
        PageLinks::openRepairChat(this, *shown);
}
