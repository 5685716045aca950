/*
 * Runs one product's order from loading to confirmation. Construction builds three screens and
 * starts a coroutine that initialises the shared manager, picks the steps and builds their pages;
 * a failure leads to the error screen, whose retry repeats that sequence. Next validates and saves
 * a step before moving on, and on the last step asks, saves, confirms and opens the done page. A
 * step change sets the current step, then refreshes title, footer, focus and scrolling in one
 * place. Coroutines check after a wait that the wizard still exists before touching it, and a busy
 * flag blocks step changes during a save.
 */
#include "ui/pages/order_wizard/order_wizard.h"

#include "logic/activity_tracker.h"
#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/back_key.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/order_wizard/order_done_page.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/pages/order_wizard/steps/configurator/product_configurator_widget.h"
#include "ui/pages/order_wizard/steps/extras/product_extras_widget.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"
#include "ui/pages/order_wizard/steps/placeholder_step.h"
#include "ui/pages/order_wizard/steps/product_measurements_widget.h"
#include "ui/pages/order_wizard/steps/product_summary_widget.h"
#include "ui/pages/order_wizard/steps/step_support.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/entrance_animation.h"
#include "ui/widgets/keyboard_focus.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/view_kit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWizard, "qorb.wizard")

namespace {
// Scrolled further than this, the header collapses into its toolbar.
constexpr int collapseOffset = 124;

// Shows the loading overlay and disables the given controls; hides and re-enables them
// however the scope ends.
class OverlayScope {
public:
    // `busy` is kept by reference and must belong to `page`, whose lifetime guards it in
    // release(). Null controls are skipped, so a caller can pass a step page that may not exist.
    OverlayScope(QWidget *page, bool &busy, const QList<QWidget *> &controls) : _page(page), _busy(busy)
    {
        _busy = true;
        for (QWidget *control : controls) {
            if (control) {
                control->setEnabled(false);
                _controls.append(control);
            }
        }
        LoadingOverlay::show(page);
    }
    ~OverlayScope() { release(); }
    // Can be called early, before a dialog opens or the step changes; the destructor's later call
    // then does nothing, so it cannot hide an overlay someone else has shown since.
    void release()
    {
        if (_released)
            return;
        _released = true;
        LoadingOverlay::hide();
        for (const auto &control : _controls) {
            if (control)
                control->setEnabled(true);
        }
        // The flag is a member of the page. If the page was deleted while a save was awaited, the
        // reference dangles and must not be written.
        if (_page)
            _busy = false;
    }

private:
    QPointer<QWidget> _page;
    bool &_busy;
    QList<QPointer<QWidget>> _controls;
    bool _released = false;
};

bool anyCodeIn(const QList<ProductAttribute> &attributes, const QStringList &codes)
{
    for (const auto &a : attributes) {
        if (codes.contains(a.code))
            return true;
    }
    return false;
}
} // namespace

OrderWizard::OrderWizard(ProductExtended product, QWidget *parent) : QWidget(parent), _product(std::move(product))
{
    setObjectName(QStringLiteral("orderWizard"));
    setProperty(Navigator::ownBackProperty, true);
    _configuratorForm = new Form(QString::fromLatin1(configuratorFormKey), this);
    _measurementsForm = new Form(QString::fromLatin1(measurementsFormKey), this);
    _productOptionsForm = new Form(QString::fromLatin1(productOptionsFormKey), this);
    _screens = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_screens);

    // Loading.
    auto *spinner = new ProgressSpinner(48, this);
    // The three screens are added in the order of the Screen enum (loading 0, error 1, steps 2),
    // because _showScreen uses the enum value as the stack index.
    _screens->addWidget(ViewKit::centred({spinner}, -1, _screens));

    // Error.
    auto *errorScreen = new QWidget(_screens);
    auto *errorLayout = new QVBoxLayout(errorScreen);
    auto *errorClose = new QPushButton(QStringLiteral("✕"), errorScreen);
    errorClose->setObjectName(QStringLiteral("orderWizardErrorClose"));
    errorClose->setAccessibleName(qorb::tr(QStringLiteral("Close")));
    errorClose->setFlat(true);
    connect(errorClose, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->pop();
    });
    errorLayout->addWidget(errorClose, 0, Qt::AlignLeft);
    auto *errorIcon = new QLabel(errorScreen);
    AppTheme::setIcon(errorIcon, Icons::exclamation, QStringLiteral("!"), 48);
    auto *errorTitle = new QLabel(qorb::tr(QStringLiteral("Error initializing order")), errorScreen);
    errorTitle->setFont(AppTheme::font(20, QFont::Bold));
    auto *errorHint = new QLabel(qorb::tr(QStringLiteral("Please try again")), errorScreen);
    auto *retryButton = new QPushButton(errorScreen);
    AppTheme::setTextWithIcon(retryButton, Icons::rotate, qorb::tr(QStringLiteral("Retry")), AppTheme::tokens().text);
    retryButton->setObjectName(QStringLiteral("orderWizardRetry"));
    retryButton->setAccessibleName(qorb::tr(QStringLiteral("Retry")));
    connect(retryButton, &QPushButton::clicked, this, [this] { qorb::runDetached(retry(), QStringLiteral("wizard retry")); });
    errorLayout->addWidget(ViewKit::centred({errorIcon, errorTitle, errorHint, retryButton}, -1, errorScreen), 1);
    _screens->addWidget(errorScreen);

    // Steps.
    auto *stepsScreen = new QWidget(_screens);
    auto *stepsLayout = new QVBoxLayout(stepsScreen);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(0);
    _header = new QWidget(stepsScreen);
    _header->setObjectName(QStringLiteral("orderWizardHeader"));
    _header->setAutoFillBackground(true);
    auto *headerLayout = new QVBoxLayout(_header);
    headerLayout->setContentsMargins(20, 8, 20, 8);
    auto *toolbar = new QHBoxLayout;
    _close = new QPushButton(QStringLiteral("✕"), _header);
    _close->setObjectName(QStringLiteral("orderWizardClose"));
    _close->setAccessibleName(qorb::tr(QStringLiteral("Close")));
    _close->setToolTip(_close->accessibleName());
    _close->setFlat(true);
    _close->setFixedSize(40, 40);
    connect(_close, &QPushButton::clicked, this, [this] { qorb::runDetached(_showCancelDialog(), QStringLiteral("wizard cancel")); });
    toolbar->addWidget(_close, 0, Qt::AlignLeft);
    _toolbarTitle = new QLabel(_header);
    _toolbarTitle->setObjectName(QStringLiteral("orderWizardToolbarTitle"));
    _toolbarTitle->setFont(AppTheme::font(18, QFont::Bold));
    toolbar->addWidget(_toolbarTitle, 1);
    headerLayout->addLayout(toolbar);
    headerLayout->addStretch(1);
    _title = new QLabel(_header);
    _title->setObjectName(QStringLiteral("orderWizardTitle"));
    _title->setFont(AppTheme::font(30, QFont::Bold));
    _title->setStyleSheet(QStringLiteral("color: white;"));
    _title->setWordWrap(true);
    // Room for two lines of title and a little slack: a line spacing of 36 gives 36 * 2 + 4 = 76
    // pixels.
    _title->setMaximumHeight(_title->fontMetrics().lineSpacing() * 2 + 4);
    headerLayout->addWidget(_title);
    // Needs the header, both titles and the close button to exist. The first call sets the initial
    // look; after that each change signalled by the manager, which holds the collapsed flag,
    // applies it again.
    _applyCollapsed();
    connect(&orderWizard(), &OrderWizardManager::changed, this, &OrderWizard::_applyCollapsed);
    stepsLayout->addWidget(_header);
    _pagesStack = new QStackedWidget(stepsScreen);
    stepsLayout->addWidget(_pagesStack, 1);
    _footer = new ResponsiveOrderWizardFooter(stepsScreen);
    connect(_footer, &ResponsiveOrderWizardFooter::backRequested, this, &OrderWizard::previousStepClick);
    connect(_footer, &ResponsiveOrderWizardFooter::nextRequested, this,
            [this] { qorb::runDetached(nextStepClick(), QStringLiteral("wizard next")); });
    connect(_footer, &ResponsiveOrderWizardFooter::stepSelected, this, &OrderWizard::selectStep);
    stepsLayout->addWidget(_footer);
    _screens->addWidget(stepsScreen);

    BackKey::install(this, [this] { handleBack(); });

    activityTracker().trackScreenView(QStringLiteral("OrderWizard"), QStringLiteral("order_wizard"));
    // A QCoro task runs at once up to its first suspension, so part of _start executes inside this
    // constructor. It has to stay last, after the screens, pages stack and footer are built.
    qorb::runDetached(_start(), QStringLiteral("wizard start"));
}

OrderWizard::~OrderWizard()
{
    // Reports a wizard that went away without an answer from the user. A confirmed order is no
    // abandonment, and an explicit cancel has already sent its own event.
    if (_prepared && !_completed && !_cancelled)
        _trackWizardAbandoned(QStringLiteral("implicit_dispose"));
    _discardDraftIfAbandoned();
    // A wizard closed without a reset: a save still running must not create or write an order.
    if (_wizardToken)
        orderWizard().leaveWizard(*_wizardToken);
}

// The token is kept after this, so the destructor passes the same one to leaveWizard a second
// time; that call has to accept a wizard already left.
bool OrderWizard::event(QEvent *event)
{
    // Closed: its saves end now, not at the deletion one event-loop turn later.
    if (event->type() == Navigator::routeEndedEvent() && _wizardToken)
        orderWizard().leaveWizard(*_wizardToken);
    return QWidget::event(event);
}

// Runs from the destructor, where an escaping exception would end the program, and from
// initialisation, where it would count as a failed attempt; hence everything is caught and logged.
void OrderWizard::_discardDraftIfAbandoned()
{
    if (!_draftLocalId)
        return;
    try {
        // The exchange empties the id before the call, so a draft is handed over once, even if the
        // removal throws.
        orderWizard().discardAbandonedDraft(*std::exchange(_draftLocalId, std::nullopt));
    } catch (...) {
        qCWarning(lcWizard).noquote() << "Removing the abandoned draft failed:"
                                      << qorb::exceptionText(std::current_exception());
    }
}

QList<QWidget *> OrderWizard::focusOrder() const
{
    // Widgets built after the footer (the steps, a medias view, the footer's dots) come later
    // in the window's chain than it: the chain gives the order within each part only.
    QList<QWidget *> header, body, footer;
    // The focus chain is a ring, so the walk starts behind the window and ends on meeting it
    // again. A chain of close, Next, field comes out as close, field, Next, because whatever is in
    // neither header nor footer counts as body.
    QWidget *start = window();
    for (QWidget *w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !KeyboardFocus::isTabStop(w))
            continue;
        (_header->isAncestorOf(w) ? header : _footer->isAncestorOf(w) ? footer : body) << w;
    }
    return header + body + footer;
}

// Three stages: move along the wizard's own order, else enter that order when the wizard itself
// has the focus, else leave it to Qt's default.
bool OrderWizard::focusNextPrevChild(bool next)
{
    const QList<QWidget *> order = focusOrder();
    const auto firstInFooter = std::find_if(order.begin(), order.end(), [this](QWidget *w) { return _footer->isAncestorOf(w); });
    QWidget *footerStart = firstInFooter == order.end() ? nullptr : *firstInFooter;
    // Has to be worked out before moveAlong, which changes the focus widget it looks at.
    const bool leavingFooter = !next && footerStart && QApplication::focusWidget() == footerStart;
    if (KeyboardFocus::moveAlong(order, next)) {
        // A step can show more stops once focus is in it (the keyboard bar under the
        // measurements): Shift+Tab out of the footer ends on the last of them.
        if (leavingFooter) {
            // Read again because the move may have revealed more stops. If the footer now starts
            // at index 6 and focus landed on index 3, it goes on to index 5.
            const QList<QWidget *> shown = focusOrder();
            const qsizetype at = shown.indexOf(footerStart);
            // Also covers a footer start that is no longer listed (-1) or has nothing before it
            // (0).
            if (at > 0 && shown[at - 1] != QApplication::focusWidget())
                KeyboardFocus::focusStop(shown[at - 1], false);
        }
        return true;
    }
    // The wizard itself holds focus after a step change: Tab starts at the top, Shift+Tab at
    // the bottom.
    if (QApplication::focusWidget() == this && !order.isEmpty()) {
        KeyboardFocus::focusStop(next ? order.first() : order.last(), next);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

OrderWizard::Screen OrderWizard::screen() const
{
    // An error outranks prepared steps, and with neither flag set the wizard counts as loading.
    return _initError ? Screen::error : _prepared ? Screen::steps : Screen::loading;
}

// Null for an index out of range and for a page that has been deleted, so callers test the result
// before use.
OrderStepWizardPage *OrderWizard::stepPage(int index) const
{
    return index >= 0 && index < _pages.size() ? _pages[index].data() : nullptr;
}

// One full start, shared by the constructor and retry(). The two stages report failure through
// _initError, and the screen is chosen again at the end from the flags they leave.
QCoro::Task<void> OrderWizard::_start()
{
    // The wizard can be deleted while this coroutine is suspended. The pointer lives in the
    // coroutine's frame, so it can still be asked after each wait, when `this` may no longer be
    // valid.
    QPointer<OrderWizard> self(this);
    _starting = true;
    _showScreen();
    co_await _initWizardAsync();
    if (!self)
        co_return;
    // Preparation is skipped after a failed initialisation.
    if (!_initError)
        co_await _prepareWizard();
    if (!self)
        co_return;
    _starting = false;
    _showScreen();
    // The first step's controls could take no focus before they showed.
    if (_prepared && window()->focusWidget() == this)
        _focusStep();
}

QCoro::Task<void> OrderWizard::retry()
{
    // A second start alongside a running one would build the pages twice.
    if (_starting)
        co_return;
    // Both flags are cleared so that screen() answers loading when _start shows it.
    _initError = false;
    _prepared = false;
    co_await _start();
}

// Tries at most twice and returns at the first success. A failure is logged and reported, then the
// loop goes on; _initError is set when the second attempt has failed too.
QCoro::Task<void> OrderWizard::_initWizardAsync()
{
    QPointer<OrderWizard> self(this);
    // One recovery: the database handle is reset before the second attempt.
    for (const bool firstAttempt : {true, false}) {
        QString error;
        try {
            co_await orderWizard().initWizard();
            if (!self)
                co_return;
            // A retry starts a new draft: the one before goes if it came to nothing.
            _discardDraftIfAbandoned();
            // Comes after the discard above, which needs the previous id; writing the new one
            // first would lose track of the old draft. Without a current draft the id stays empty.
            if (const auto &draft = orderWizard().draft())
                _draftLocalId = draft->localId;
            _wizardToken = orderWizard().currentWizard();
            if (!firstAttempt)
                qCInfo(lcWizard) << "wizard initialisation recovered";
            co_return;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        qCWarning(lcWizard) << "wizard initialisation failed" << (firstAttempt ? "once" : "again");
        // The first failure is sent with recovery_attempt "true", the second with "failed", so the
        // events tell a start that may still recover from one that has given up.
        activityTracker().trackEvent(QStringLiteral("wizard_init_error"),
                                     {{"error", error.toStdString()}, {"recovery_attempt", firstAttempt ? "true" : "failed"}});
        if (firstAttempt)
            orderWizard().resetIsarInstance();
    }
    if (self)
        _initError = true;
}

// Decides the steps, then builds one page for each. Order is fixed, and a step is left out when
// the product has nothing for it: with a colour attribute alone the wizard has config and summary.
// Summary is added unconditionally and last, which nextStepClick relies on to recognise the
// confirming step.
QCoro::Task<void> OrderWizard::_prepareWizard()
{
    QPointer<OrderWizard> self(this);
    try {
        // A reference into the wizard's own product, so it is used before the co_await below and
        // not after it.
        const QList<ProductAttribute> &attributes = _product.productAttributes.get();
        // Codes are compared exactly as split: "size,colour" matches the code "colour", whereas a
        // space after the comma would become part of the code and prevent the match.
        const QStringList attributeCodes = firebase().productOptionsAttributes().value().split(QLatin1Char(','));
        const QStringList colourCodes = firebase().productOptionsColors().value().split(QLatin1Char(','));
        const QStringList measurementCodes = firebase().productOptionsMeasurement().value().split(QLatin1Char(','));
        QList<OrderWizardStepInfo> steps;
        if (anyCodeIn(attributes, attributeCodes) || anyCodeIn(attributes, colourCodes))
            steps.append({QStringLiteral("config"), qorb::tr(QStringLiteral("Product Configuration"))});
        if (anyCodeIn(attributes, measurementCodes))
            steps.append({QStringLiteral("measurements"), qorb::tr(QStringLiteral("Product Measurements"))});
        const auto definition = co_await orderManager().getProductOrderDefinitionSteps(_product.categId);
        if (!self)
            co_return;
        if (!definition.isEmpty())
            steps.append({QStringLiteral("medias"), qorb::tr(QStringLiteral("Media for Product"))});
        // The assigned check must come first, as get() is meant for a value that is present.
        if (_product.optionalProductIds.isAssigned() && !_product.optionalProductIds.get().isEmpty())
            steps.append({QStringLiteral("extras"), qorb::tr(QStringLiteral("Product Extras"))});
        steps.append({QStringLiteral("summary"), qorb::tr(QStringLiteral("Summary"))});

        // Pages keep these callbacks and can call them late. They capture the guarded pointer and
        // not `this`, so with the wizard gone the next-step request does nothing and the order
        // request answers false.
        const auto requestNext = [self]() -> QCoro::Task<void> {
            if (self)
                co_await self->nextStepClick();
        };
        // Steps after which an order must exist create it when no configuration step did.
        const auto ensure = [self]() -> QCoro::Task<bool> { co_return self && co_await self->ensureOrder(); };
        QList<QPointer<OrderStepWizardPage>> pages;
        for (const auto &step : steps) {
            OrderStepWizardPage *page = nullptr;
            if (step.code == QLatin1String("summary"))
                page = new ProductSummaryWidget(requestNext, ensure);
            else if (step.code == QLatin1String("config"))
                page = new ProductConfiguratorWidget(_product);
            else if (step.code == QLatin1String("measurements"))
                page = new ProductMeasurementsWidget(_product);
            else if (step.code == QLatin1String("extras"))
                page = new ProductExtrasWidget(_product);
            else if (step.code == QLatin1String("medias")) {
                auto *medias = new ProductMediasWidget(_product, requestNext);
                medias->setEnsureOrder(ensure);
                page = medias;
            }
            else
                page = new PlaceholderStep(step.title);
            page->setObjectName(QStringLiteral("orderWizardStep_") + step.code);
            _watchScrolling(page);
            // The page was created without a parent; the stack adopts it here and deletes it
            // later. The list below holds guarded pointers and owns nothing.
            _pagesStack->addWidget(page);
            pages.append(page);
        }
        // Steps, pages and the stack were filled in the same loop order, so one index serves all
        // three. They must be set before _jumpToPage, which reads the title and code of the
        // current step.
        _steps = steps;
        _pages = pages;
        _prepared = true;
        _jumpToPage();
    } catch (const std::exception &e) {
        // Logging and tracking touch no member, so they can precede the check of `self`. _start
        // shows the error screen afterwards.
        qCWarning(lcWizard) << "wizard preparation failed" << e.what();
        activityTracker().trackEvent(QStringLiteral("wizard_prepare_error"), {{"error", std::string(e.what())}});
        if (self)
            _initError = true;
    }
}

// Turns the manager's exception into false, so that steps can test a plain answer.
QCoro::Task<bool> OrderWizard::ensureOrder()
{
    try {
        co_await orderWizard().ensureOrder(_product);
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcWizard) << "order creation failed" << e.what();
    }
    co_return false;
}

QCoro::Task<void> OrderWizard::nextStepClick()
{
    // Ignores a second click, or a page's own request, while a save runs or before the steps
    // exist.
    if (_busy || !_prepared)
        co_return;
    QPointer<OrderWizard> self(this);
    const int n = int(_steps.size());
    const int s = _currentStep;
    OrderStepWizardPage *step = stepPage(s);
    // The last step confirms instead of advancing: with four steps that is index 3.
    if (s == n - 1) {
        co_await _confirm(step);
        co_return;
    }
    // A step already saved and unchanged is passed without saving again: with the highest saved
    // step at 2, an untouched step 1 leads straight to step 2.
    if (_highestSavedStep >= s && step && !step->isDirty()) {
        _currentStep = s + 1;
        _jumpToPage();
        co_return;
    }
    OverlayScope overlay(this, _busy, {_footer, step});
    // Evaluated left to right: a missing page or input that fails validation ends it before save()
    // is started.
    const bool saved = step && step->validateStep() && co_await step->save();
    if (!self)
        co_return;
    // Released before the jump, since disabled widgets take no focus and _jumpToPage may want to
    // put it on the footer.
    overlay.release();
    if (!saved) {
        qCInfo(lcWizard) << "step refused" << s;
        co_return;
    }
    // Saving an earlier step again must not lower the mark: with 3 saved, saving step 1 leaves it
    // at 3, so later steps stay reachable.
    _highestSavedStep = std::max(_highestSavedStep, s);
    _currentStep = s + 1;
    _jumpToPage();
}

// Asks, saves the summary, then sends the order. Any outcome but success leaves the wizard open on
// the last step with _completed still false.
QCoro::Task<void> OrderWizard::_confirm(OrderStepWizardPage *summary)
{
    QPointer<OrderWizard> self(this);
    // The dialog answers whether the user backs out: true declines, and an empty result means it
    // was closed without an answer. An explicit false is what goes on.
    const auto declined = co_await openDialog<bool>(this, ResponsiveOrderWizardConfirmationDialog::create());
    if (!self || !declined || *declined)
        co_return;
    OverlayScope overlay(this, _busy, {_footer, summary});
    const bool saved = summary && summary->validateStep() && co_await summary->save();
    if (!self || !saved)
        co_return;
    // Read after the save, because the summary step was given the callback that creates the order.
    // Without an order the id is -1.
    const qint64 orderId = orderWizard().draftOrder().value() ? orderWizard().draftOrder().value()->id : -1;
    using Confirmation = OdooOrderManager::Confirmation;
    const Confirmation outcome = co_await orderManager().confirmOnce(orderId);
    if (!self)
        co_return;
    if (outcome == Confirmation::unknown) {
        // Without this the overlay would stay up, and the wizard busy, for as long as the alert
        // waits for its answer.
        overlay.release();
        auto *alert = new WizardAlert(
            qorb::tr(QStringLiteral("Confirmation pending")),
            qorb::tr(QStringLiteral("We got no answer in time: your order may still be processing. Open your order list "
                                    "to check its state before confirming it again.")),
            {{QStringLiteral("confirmationUnknownOrders"), qorb::tr(QStringLiteral("Open my orders")), true},
             {QStringLiteral("confirmationUnknownOk"), qorb::tr(QStringLiteral("Ok")), false}});
        const auto openOrders = co_await openDialog<bool>(this, alert);
        if (self && openOrders && *openOrders)
            PageLinks::openOrders(this);
        co_return;
    }
    if (outcome == Confirmation::refused) {
        overlay.release();
        SnackBar::show(this, qorb::tr(QStringLiteral("Your order could not be confirmed. Please try again.")));
        co_return;
    }
    // Set before the done page opens: its buttons can remove the wizard while the dialog is still
    // awaited, and the destructor would then report an abandoned order.
    _completed = true;
    overlay.release();
    // Not dismissible, so the user leaves through the card's buttons and does not return to a step
    // of a confirmed order.
    co_await openDialog<QVariant>(this, buildOrderSuccessDialog(orderId, this), {.isDismissible = false});
}

QWidget *OrderWizard::buildOrderSuccessDialog(qint64 orderId, QWidget *wizard)
{
    // The navigator is looked up from the wizard, because the card itself sits in a dialog. It may
    // be null, in which case the card's buttons only close the dialog.
    return new OrderDonePage(orderId, Navigator::of(wizard));
}

// Going back neither validates nor saves; the page keeps its input, and the highest saved step
// stays as it was.
void OrderWizard::previousStepClick()
{
    if (_busy || _currentStep <= 0)
        return;
    --_currentStep;
    _jumpToPage();
}

void OrderWizard::selectStep(int step)
{
    // The footer's state decides which steps can be reached, and this is the one check on `step`
    // before it becomes the current index. It relies on _updateFooter having run after the last
    // change.
    if (_busy || !ResponsiveOrderWizardFooter::isDotTappable(_footer->state(), step))
        return;
    _currentStep = step;
    _jumpToPage();
}

// Before the steps are ready there is nothing to step back to, so the loading and error screens
// ask the cancel question as well.
void OrderWizard::handleBack()
{
    if (_busy)
        return;
    if (!_prepared || _currentStep == 0)
        qorb::runDetached(_showCancelDialog(), QStringLiteral("wizard cancel"));
    else
        previousStepClick();
}

QCoro::Task<void> OrderWizard::_showCancelDialog()
{
    QPointer<OrderWizard> self(this);
    auto *alert = new WizardAlert(qorb::tr(QStringLiteral("Exiting Order Wizard")),
                                  qorb::tr(QStringLiteral("Are you sure you want to cancel your order wizard?")),
                                  {{QStringLiteral("orderWizardCancelYes"), qorb::tr(QStringLiteral("Yes")), true},
                                   {QStringLiteral("orderWizardCancelNo"), qorb::tr(QStringLiteral("No")), false}});
    // Enter right after Esc keeps the order.
    alert->setDefaultButton(QStringLiteral("orderWizardCancelNo"));
    const auto answer = co_await openDialog<bool>(this, alert);
    // Closing the question without an answer counts as No.
    if (!self || !answer || !*answer)
        co_return;
    // Sent before the reset, because the event takes the order id and serial number from the
    // manager. The flag set next keeps the destructor from reporting a second time.
    _trackWizardAbandoned(QStringLiteral("explicit_cancel"));
    _cancelled = true;
    orderWizard().resetOrder();
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

// Common end of each step change; callers set _currentStep first. The page is switched before the
// footer is updated, because the footer label is computed from the stack's index, and focus is
// placed once the new page is current.
void OrderWizard::_jumpToPage()
{
    // Focus leaves the old step's field but stays in the wizard, so Tab and Esc keep working;
    // it goes on to the new step's first control once that shows.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    setFocus(Qt::OtherFocusReason);
    _pagesStack->setCurrentIndex(_currentStep);
    if (QWidget *page = _pagesStack->currentWidget()) {
        for (auto *area : page->findChildren<QAbstractScrollArea *>())
            area->verticalScrollBar()->setValue(0);
    }
    // Resetting the scroll bars does not cover this: if the old page was scrolled to 200 and the
    // new one already stands at 0, no value changes, no signal comes and the header would stay
    // collapsed.
    if (orderWizard().isCollapsed())
        orderWizard().setIsCollapsed(false);
    const QString title = _currentStep < _steps.size() ? _steps[_currentStep].title : QString();
    _title->setText(title);
    _toolbarTitle->setText(title);
    // Each step's title enters from below.
    EntranceAnimation::fadeUp(_title, 800);
    _updateFooter();
    _footer->holdStep(_pagesStack->currentWidget());
    _focusStep();
    Json params = {{"wizard_step", _currentStep},
                   {"wizard_step_code", _currentStep < _steps.size() ? _steps[_currentStep].code.toStdString() : "unknown"},
                   {"total_steps", _steps.size()}};
    // Before an order exists the event goes out without an id.
    if (orderWizard().orderId().value() > 0)
        params["order_id"] = orderWizard().orderId().value();
    activityTracker().trackEvent(QStringLiteral("order_wizard_step_changed"), params);
}

void OrderWizard::_focusStep()
{
    // The step's first control (not the page that scrolls its form), or Next while the step
    // still builds its controls.
    const QList<QWidget *> order = focusOrder();
    const auto first = std::find_if(order.begin(), order.end(), [this](QWidget *w) {
        return !_header->isAncestorOf(w) && !_footer->isAncestorOf(w) && !qobject_cast<QScrollArea *>(w);
    });
    // With no control in the step, the last stop of the whole order is taken. An empty order
    // leaves focus on the wizard, which is what _start looks for before trying again.
    QWidget *stop = first != order.end() ? *first : order.isEmpty() ? nullptr : order.last();
    if (stop)
        stop->setFocus(Qt::OtherFocusReason);
}

// Covers the scroll areas the page holds at this call, so a page has to build them in its
// constructor for them to drive the header.
void OrderWizard::_watchScrolling(QWidget *page)
{
    for (auto *area : page->findChildren<QAbstractScrollArea *>()) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, page](int offset) {
            // The limit itself still counts as open: 124 keeps the full header, 125 collapses it.
            const bool collapsed = offset > collapseOffset;
            // Ignores pages that are not current, and calls the manager just when the limit is
            // crossed, not on each scroll movement. `page` is compared here and not dereferenced.
            if (_pagesStack->currentWidget() == page && orderWizard().isCollapsed() != collapsed)
                orderWizard().setIsCollapsed(collapsed);
        });
    }
}

void OrderWizard::_applyCollapsed()
{
    applyWizardHeader(_header, _title, _toolbarTitle, _close, orderWizard().isCollapsed(), 180);
}

void OrderWizard::_updateFooter()
{
    // The label counts from one: stack index 0 of four steps reads "Step 1 / 4".
    const QString label = qorb::tr(QStringLiteral("Step {activePage} / {totalPages}"),
                                   {{QStringLiteral("activePage"), QString::number(_pagesStack->currentIndex() + 1)},
                                    {QStringLiteral("totalPages"), QString::number(_steps.size())}});
    _footer->setState({_currentStep, _highestSavedStep, int(_steps.size()), label});
}

void OrderWizard::_trackWizardAbandoned(const QString &reason)
{
    Json params = {{"abandon_reason", reason.toStdString()}, {"wizard_step", _currentStep}};
    // Cancelling while loading or after an error finds no steps, so the code is left out and the
    // event carries the step number alone.
    if (_currentStep >= 0 && _currentStep < _steps.size())
        params["wizard_step_code"] = _steps[_currentStep].code.toStdString();
    const qint64 orderId = orderWizard().orderId().value();
    if (orderId != -1)
        params["order_id"] = orderId;
    const auto &order = orderWizard().draftOrder().value();
    // An empty number or "-1" stands for an order that has no serial number yet, and is not sent.
    if (order && !order->serialNumber.isEmpty() && order->serialNumber != QLatin1String("-1"))
        params["serial_number"] = order->serialNumber.toStdString();
    activityTracker().trackEvent(QStringLiteral("order_wizard_abandoned"), params);
}

void OrderWizard::_showScreen()
{
    _screens->setCurrentIndex(int(screen()));
}
