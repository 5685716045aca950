/*
 * Lets the user replace the rejected photos and files of one order, from loading the lines to
 * leaving the page. The constructor stacks a spinner, a failure screen with Retry and the body,
 * then launches start(), which opens a session with the retake manager and loads what the lines
 * need. _rebuild() is the one place that switches screens; it runs from start() and whenever the
 * manager's lines change, and reads those lines afresh. The collapsed state of the header lives in
 * orderWizard(): the scroll bar writes it and _applyCollapsed() reads it back. Coroutines hold a
 * QPointer to the page and test it after a wait before they touch members again.
 */
#include "ui/pages/retakes/retake_wizard.h"

#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/back_key.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/pages/retakes/retake_medias_widget.h"
#include "ui/pages/retakes/retake_process_overview.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/entrance_animation.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/view_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRetakeWizard, "qorb.retake.wizard")

namespace {

// Keeps the buttons of `actions` after every control of `blocks` in the window's Tab chain.
class ActionsAfterBlocks : public QObject {
public:
    // Being a child of `blocks`, the filter lives exactly as long as the widget it watches, so
    // nobody has to remove it.
    ActionsAfterBlocks(QWidget *blocks, QWidget *actions) : QObject(blocks), _blocks(blocks), _actions(actions) {}

    // Moves the buttons behind the last Tab stop of the blocks and keeps their own order. With a
    // chain A, X, B, Y, where A and B are in the blocks, the walk finds last = B and buttons X, Y;
    // linking B to X and X to Y gives A, B, X, Y.
    static void chain(QWidget *blocks, QWidget *actions)
    {
        if (!blocks || !actions)
            return;
        QWidget *last = nullptr;
        // Collected first and moved afterwards, because setTabOrder() rewrites the very chain the
        // loop is walking.
        QList<QWidget *> buttons;
        QWidget *w = blocks->window();
        // One walk of the chain: the last stop in the blocks, and the buttons in their order.
        for (QWidget *at = w->nextInFocusChain(); at && at != w; at = at->nextInFocusChain()) {
            // Widgets that Tab does not stop at, such as plain labels, can be neither the last
            // stop nor a button to move.
            if (!(at->focusPolicy() & Qt::TabFocus))
                continue;
            if (blocks->isAncestorOf(at))
                last = at;
            else if (actions->isAncestorOf(at))
                buttons.append(at);
        }
        for (QWidget *button : std::as_const(buttons)) {
            // Without a Tab stop in the blocks there is nothing to place the buttons behind, so
            // the chain stays as it is.
            if (!last)
                return;
            QWidget::setTabOrder(last, button);
            last = button;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // One change can post several layout requests; _pending folds them into a single walk on
        // the next turn of the event loop.
        if (event->type() == QEvent::LayoutRequest && !_pending) {
            _pending = true;
            // With `this` as context, the call is dropped if the filter is destroyed before the
            // timer fires.
            QTimer::singleShot(0, this, [this] {
                _pending = false;
                chain(_blocks, _actions);
            });
        }
        // The event is only observed: the base class returns false, so the watched widget still
        // handles its layout request.
        return QObject::eventFilter(watched, event);
    }

private:
    // Either widget may be destroyed before a delayed call; the pointer is then null and chain()
    // returns at once.
    QPointer<QWidget> _blocks;
    QPointer<QWidget> _actions;
    bool _pending = false;
};
// Scrolled further than this, the header collapses into its toolbar.
constexpr int collapseOffset = 24;
} // namespace

RetakeWizard::RetakeWizard(SaleOrderExtended order, QWidget *parent)
    : QWidget(parent), _order(std::move(order)), _header(new QWidget(this)), _close(new QPushButton(QStringLiteral("✕"))),
      _toolbarTitle(new QLabel), _title(new QLabel), _screens(new QStackedWidget(this)), _body(new QWidget), _scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("retakeWizard"));
    setProperty(Navigator::ownBackProperty, true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const QString title = qorb::tr(QStringLiteral("Retake Process"));
    _header->setObjectName(QStringLiteral("retakeWizardHeader"));
    _header->setAutoFillBackground(true);
    auto *headerLayout = new QVBoxLayout(_header);
    headerLayout->setContentsMargins(20, 6, 20, 6);
    auto *toolbar = new QHBoxLayout;
    _close->setObjectName(QStringLiteral("retakeWizardClose"));
    _close->setAccessibleName(qorb::tr(QStringLiteral("Close")));
    _close->setToolTip(_close->accessibleName());
    _close->setFlat(true);
    _close->setFixedSize(40, 40);
    connect(_close, &QPushButton::clicked, this, [this] { qorb::runDetached(askToExit(), QStringLiteral("retake exit")); });
    toolbar->addWidget(_close, 0, Qt::AlignLeft);
    _toolbarTitle->setObjectName(QStringLiteral("retakeWizardToolbarTitle"));
    _toolbarTitle->setFont(AppTheme::font(18, QFont::Bold));
    _toolbarTitle->setText(title);
    toolbar->addWidget(_toolbarTitle, 1);
    _title->setObjectName(QStringLiteral("retakeWizardTitle"));
    _title->setFont(AppTheme::font(28, QFont::Bold));
    _title->setStyleSheet(QStringLiteral("color: white;"));
    _title->setText(title);
    toolbar->addWidget(_title, 1);
    headerLayout->addLayout(toolbar);
    outer->addWidget(_header);
    EntranceAnimation::fadeUp(_title, 800);

    // Loading, failed start, the blocks and the overview.
    _screens->addWidget(ViewKit::centred({new ProgressSpinner(48)}, 16));
    auto *failure = ViewKit::text(qorb::tr(QStringLiteral("Unable to load the retake. Please try again.")), 17,
                                  QFont::Normal, AppTheme::tokens().text);
    failure->setObjectName(QStringLiteral("retakeWizardStartFailed"));
    failure->setWordWrap(true);
    auto *retry = new QPushButton(qorb::tr(QStringLiteral("Retry")));
    retry->setObjectName(QStringLiteral("retakeWizardRetry"));
    retry->setAccessibleName(retry->text());
    retry->setMinimumSize(160, 44);
    AppTheme::setRole(retry, "primary");
    connect(retry, &QPushButton::clicked, this, [this] { qorb::runDetached(start(), QStringLiteral("retake start")); });
    // Must stay the second page of the stack: _rebuild() selects the spinner and this page by
    // index 0 and 1, and only the body by pointer.
    _screens->addWidget(ViewKit::centred({ViewKit::glyph(Icons::exclamation, 48, AppTheme::tokens().error), failure, retry}, 16));
    _scroll->setObjectName(QStringLiteral("retakeWizardBody"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The blocks scroll; the receipts and "Complete retake" stay in view above the footer.
    auto *body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(_scroll, 1);
    _screens->addWidget(_body);
    outer->addWidget(_screens, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [](int offset) {
        // The comparison is strict: offset 24 leaves the header open, 25 collapses it. The shared
        // flag is written only on a crossing, so scrolling from 30 to 200 writes nothing.
        const bool collapsed = offset > collapseOffset;
        if (orderWizard().isCollapsed() != collapsed)
            orderWizard().setIsCollapsed(collapsed);
    });

    auto *footer = new ResponsiveOrderWizardFooter(this);
    footer->setState({0, -1, 1,
                      qorb::tr(QStringLiteral("Step {activePage} / {totalPages}"),
                               {{QStringLiteral("activePage"), QStringLiteral("1")},
                                {QStringLiteral("totalPages"), QStringLiteral("1")}})});
    // Nothing follows the one step.
    if (auto *next = footer->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"))) {
        next->setEnabled(false);
        next->setFocusPolicy(Qt::NoFocus);
    }
    outer->addWidget(footer);

    BackKey::install(this, [this] { qorb::runDetached(askToExit(), QStringLiteral("retake exit")); });

    // The flag is shared and may still be set from earlier use, so it is reset before the header
    // is first drawn from it. The signal is connected afterwards, hence the direct call to
    // _applyCollapsed().
    orderWizard().setIsCollapsed(false);
    _applyCollapsed();
    connect(&orderWizard(), &OrderWizardManager::changed, this, &RetakeWizard::_applyCollapsed);
    _linesSubscription = retakeManager().retakeLines().listen([this](const OrderRetakeManager::Lines &) { _rebuild(); });
    activityTracker().trackScreenView(QStringLiteral("RetakeWizard"), QStringLiteral("retake_wizard"));
    // Comes last because start() runs at once up to its first suspension and calls _rebuild() on
    // the way, which needs the finished stack of screens.
    qorb::runDetached(start(), QStringLiteral("retake start"));
}

RetakeWizard::~RetakeWizard()
{
    // Cancelled first, so that a change of the lines while the session is being ended cannot call
    // _rebuild() on a page under destruction.
    _linesSubscription.cancel();
    // The registry may already be gone when the whole view goes.
    try {
        // Names the session this page began, or 0 if start() never got that far. An exception
        // leaving a destructor would terminate the program, so a failure is only logged.
        retakeManager().disposeWizard(_session);
    } catch (...) {
        qCWarning(lcRetakeWizard).noquote() << "Ending the retake session failed:"
                                            << qorb::exceptionText(std::current_exception());
    }
}

// Anything that is neither the shown body nor a recorded failure counts as loading, including a
// retry, since start() clears _startFailed.
RetakeWizard::Screen RetakeWizard::screen() const
{
    if (_overview && _screens->currentWidget() == _body)
        return Screen::shown;
    return _startFailed ? Screen::failed : Screen::loading;
}

QCoro::Task<void> RetakeWizard::start()
{
    // A second call while one is running, such as a double click on Retry, returns without opening
    // another session.
    if (_starting)
        co_return;
    _starting = true;
    _startFailed = false;
    // Puts the spinner back in place of the failure screen on a retry, provided there are no lines
    // to show yet.
    _rebuild();
    QPointer<RetakeWizard> self(this);
    // Copied because the failure branch below needs the id even when the page, and _order with it,
    // has gone during a wait.
    const qint64 orderId = _order.id;
    auto &retakes = retakeManager();
    try {
        // The session number exists only after beginRetake(), and it is stored before the first
        // wait, so a page closed while loading already hands the right number to disposeWizard().
        retakes.beginRetake(orderId);
        _session = retakes.generation();
        retakes.draftOrder().set(_order);
        co_await retakes.initWizard();
        if (!self)
            co_return;
        // Replacement files keep their upload work in the current draft, which must be a
        // stored draft of the signed-in user.
        co_await orderWizard().ensureDraftOfSignedInUser();
        if (!self)
            co_return;
        const QList<SaleOrderLineRetakeInfo> lines = co_await retakes.getOrderLinesRetakeInfo(orderId);
        if (!self)
            co_return;
        for (const auto &line : lines) {
            // Only lines with rejected file slots have their files refreshed, one line after the
            // other.
            if (line.rejectedFileSlotIds.isEmpty())
                continue;
            co_await orderProcessFileUploadManager().refreshRetakeLine(
                line.id, QSet<qint64>(line.rejectedFileSlotIds.cbegin(), line.rejectedFileSlotIds.cend()));
            if (!self)
                co_return;
        }
        // No test of `self` follows this wait, because the rest of the block uses only locals and
        // the tracker, not the page.
        co_await orderStepMediaRetakeManager().reconcilePendingUploads();
        Json parameters = Json::object();
        parameters["order_id"] = orderId;
        activityTracker().trackEvent(QStringLiteral("retake_wizard_started"), parameters);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qCCritical(lcRetakeWizard).noquote() << "starting the retake of order" << orderId
                                             << "failed:" << qorb::exceptionText(failure);
        // The failure is reported even if the page has gone; the message is cut to 100 characters.
        Json parameters = Json::object();
        parameters["order_id"] = orderId;
        parameters["error_type"] = qorb::exceptionTypeName(failure).toStdString();
        parameters["error_message"] = qorb::exceptionText(failure).left(100).toStdString();
        activityTracker().trackEvent(QStringLiteral("retake_wizard_error"), parameters);
        if (self)
            self->_startFailed = true;
    }
    if (!self)
        co_return;
    // Must be cleared before _rebuild(), which shows the failure screen only when no start is
    // running; in the other order a failed start would keep the spinner.
    _starting = false;
    _rebuild();
}

void RetakeWizard::_rebuild()
{
    // `shown` below points into this value, so it has to stay alive until the loop over the blocks
    // is done.
    const OrderRetakeManager::Lines lines = retakeManager().retakeLines().value();
    if (!lines) {
        // Never an endless spinner: a failed start offers Retry.
        _screens->setCurrentIndex(_startFailed && !_starting ? 1 : 0);
        return;
    }
    // One block per line that needs work, kept across rebuilds by its line id.
    QMap<qint64, QPointer<RetakeMediasWidget>> existing;
    for (const auto &block : _blocks)
        if (block)
            existing.insert(block->lineId(), block);
    QList<const SaleOrderLineRetakeInfo *> shown;
    for (const auto &line : *lines)
        if (RetakeMediasWidget::needsBlock(line))
            shown.append(&line);
    QList<QPointer<RetakeMediasWidget>> blocks;
    for (int i = 0; i < shown.size(); ++i) {
        const SaleOrderLineRetakeInfo &line = *shown[i];
        // take() removes the match from the map, so what is left after the loop are the blocks
        // whose lines no longer need one.
        QPointer<RetakeMediasWidget> block = existing.take(line.id);
        if (!block) {
            const QString subject = shown.size() > 1 ? qorb::tr(QStringLiteral("line {number}"),
                                                                {{QStringLiteral("number"), QString::number(i + 1)}})
                                                     : QString();
            block = new RetakeMediasWidget(line, subject);
        } else {
            block->rebuild();
        }
        blocks.append(block);
    }
    for (const auto &gone : existing)
        if (gone) {
            // Hidden now because deleteLater() acts only once control returns to the event loop;
            // deferring also keeps the block valid if this rebuild was set off from one of its own
            // handlers.
            gone->hide();
            gone->deleteLater();
        }
    _blocks = blocks;
    // Created with the first lines and then reused, so its state outlives later rebuilds. The
    // scroll area takes ownership.
    if (!_overview) {
        _overview = new RetakeProcessOverview;
        _scroll->setWidget(_overview);
    }
    QList<RetakeMediasWidget *> widgets;
    for (const auto &block : _blocks)
        widgets.append(block);
    _overview->setBlocks(widgets);
    // Placed after the blocks, so that Tab reaches it after them.
    if (_overview->actions()->parentWidget() != _body) {
        // Adding the widget to this layout makes _body its parent, so the test above lets the
        // placement and the filter happen just once.
        _body->layout()->addWidget(_overview->actions());
        // Controls the blocks gain later join the end of the Tab chain: the receipts' buttons
        // move back behind them whenever the blocks' layout changes.
        auto *follow = new ActionsAfterBlocks(_overview, _overview->actions());
        _overview->installEventFilter(follow);
    }
    // The filter reacts only on a later turn of the event loop; this call sets the order for the
    // blocks just placed right away.
    ActionsAfterBlocks::chain(_overview, _overview->actions());
    _screens->setCurrentWidget(_body);
}

void RetakeWizard::_applyCollapsed()
{
    const bool collapsed = orderWizard().isCollapsed();
    applyWizardHeader(_header, _title, _toolbarTitle, _close, collapsed, 80);
    if (collapsed)
        EntranceAnimation::fadeTo(_toolbarTitle, 1.0, 200);
}

QCoro::Task<void> RetakeWizard::askToExit()
{
    QPointer<RetakeWizard> self(this);
    auto *alert = new WizardAlert(qorb::tr(QStringLiteral("Exiting Retake Wizard")),
                                  qorb::tr(QStringLiteral("Are you sure you want to cancel your Retake wizard?")),
                                  {{QStringLiteral("retakeWizardExitYes"), qorb::tr(QStringLiteral("Yes")), true},
                                   {QStringLiteral("retakeWizardExitNo"), qorb::tr(QStringLiteral("No")), false}});
    alert->setObjectName(QStringLiteral("retakeWizardExit"));
    // Enter right after Esc keeps the retake.
    alert->setDefaultButton(QStringLiteral("retakeWizardExitNo"));
    const auto answer = co_await openDialog<bool>(this, alert, {.isDismissible = true});
    // Three outcomes keep the retake open: the page has gone meanwhile, the dialog was dismissed
    // without an answer, or the answer was No.
    if (!self || !answer || !*answer)
        co_return;
    Navigator *navigator = Navigator::of(this);
    // Another page may have come on top while the question was open; pop() would then close that
    // one instead.
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}
