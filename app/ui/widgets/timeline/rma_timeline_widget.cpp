/*
 * Maps a return's state to one of three built-in groups and shows the groups as timeline steps.
 * The steps are built a single time, in the constructor, from the state the return has then;
 * nothing here rebuilds them. The load of order statuses queued afterwards leaves this row as it
 * is.
 */
#include "ui/widgets/timeline/rma_timeline_widget.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/service_registry.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/widgets/timeline/status_timeline_view.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRmaTimeline, "qorb.ui.rma_timeline")

namespace {

// Nothing awaits this task, so a failed load is caught here and ends as a warning.
QCoro::Task<> reloadOrderStatuses()
{
    try {
        co_await customerStatus().getOrderCustomerStatus();
    } catch (const std::exception &error) {
        qCWarning(lcRmaTimeline).noquote() << "Customer statuses not loaded:" << error.what();
    }
}

} // namespace

RmaTimelineWidget::RmaTimelineWidget(std::optional<Rma> rma, QWidget *parent)
    : QWidget(parent), _rma(std::move(rma)), _row(new StatusTimelineView(this))
{
    setObjectName(QStringLiteral("rmaTimeline"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_row);
    StatusTimelineView::Metrics metrics;
    metrics.glyphGap = 10;
    metrics.nameGap = 10;
    metrics.doneJoint = 20;
    metrics.fitName = false;
    _row->setMetrics(metrics);
    // Without a return the lookup still runs, with a null string as the state.
    _steps = buildSteps(_rma ? _rma->state : QString());
    _row->setSteps(_steps);
    // Keeps the shared order statuses fresh for the order timelines; not read here.
    QTimer::singleShot(0, this, [] { reloadOrderStatuses(); });
}

const QList<RmaCustomerStatus> &RmaTimelineWidget::customerStatuses()
{
    // The list lives as long as the program, so it holds the untranslated keys. buildSteps()
    // translates them on each call, and a widget created after a language change gets the new
    // texts.
    static const QList<RmaCustomerStatus> statuses{
        RmaCustomerStatus(QStringLiteral("confirmed"), QStringLiteral("0xf164"), 1, QStringLiteral(QORB_TR_KEY("Confirmed")),
            QStringLiteral("confirmed")),
        RmaCustomerStatus(QStringLiteral("inprogress"), QStringLiteral("0xf0ae"), 2, QStringLiteral(QORB_TR_KEY("In Progress")),
            QStringLiteral("waiting_return,waiting_replacement,waiting_repair,replaced,repaired")),
        RmaCustomerStatus(QStringLiteral("done"), QStringLiteral("0xf058"), 3, QStringLiteral(QORB_TR_KEY("Done")),
            QStringLiteral("finished,refunded,returned")),
    };
    return statuses;
}

TimelineSteps RmaTimelineWidget::buildSteps(const QString &state)
{
    const QList<RmaCustomerStatus> &groups = customerStatuses();
    // Points into the static list, so it stays valid after the search loop.
    const RmaCustomerStatus *own = nullptr;
    for (const RmaCustomerStatus &group : groups) {
        // The first group that contains the state wins, so a state listed in two groups would
        // never reach the later one.
        if (group.stateList.contains(state)) {
            own = &group;
            break;
        }
    }
    // Only logged: the steps are still built below, none of them set as current.
    if (!own)
        qCInfo(lcRmaTimeline).noquote() << "No se ha encontrado ninguna equivalencia de customer status para el state "
                                               + state;
    qCDebug(lcRmaTimeline).noquote() << "Customer Status = " + (own ? own->name : QStringLiteral("(not found)"));
    TimelineSteps steps;
    for (int i = 0; i < groups.size(); ++i) {
        const RmaCustomerStatus &group = groups[i];
        steps.steps << TimelineStatusInfo{qorb::tr(group.name), char32_t(group.iconCodePoint.value_or(0)), false};
        // current is the position in the list, counted from 0, not the number given to the group:
        // "waiting_repair" belongs to "inprogress", whose number is 2, and sets current to 1.
        if (own && group.code == own->code)
            steps.current = i;
    }
    return steps;
}
