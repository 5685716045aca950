/*
 * Runs the medias step of the order wizard: it loads the process configuration for the first draft
 * line and shows the one view that fits the current state. The first show starts loading; from
 * then on changes in the draft store, in the line medias and in the load flags all end in
 * _rebuild, which picks a view and hands it to _setView. The content widgets act through callbacks
 * that lead back here. Coroutines hold a QPointer to the page and test it after awaiting, because
 * the page can be destroyed meanwhile. save() decides whether the wizard may move on.
 */
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"

#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "platform/detached_task.h"
#include "platform/file_picker.h"
#include "platform/translations.h"
#include "platform/wake_lock.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/pages/order_wizard/steps/medias/capture_overview.h"
#include "ui/pages/order_wizard/steps/medias/process_type_choice.h"
#include "ui/responsive/content_container.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/keyboard_focus.h"
#include <QScrollArea>
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/view_kit.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMedias, "qorb.wizard.medias")

namespace {

const QString stepsType = QStringLiteral("steps");
const QString directUploadType = QStringLiteral("direct_upload");

constexpr char32_t circleExclamation = 0xF06A;

// Points into the wizard's current draft order, not at a copy. Callers that go on to await take
// the id out first, since the order may be replaced while they are suspended.
const SaleOrderLineExtended *firstDraftLine()
{
    const auto &order = orderWizard().draftOrder().value();
    if (!order || !order->lines || order->lines->isEmpty())
        return nullptr;
    return &order->lines->first();
}

// Finishes at once; it serves callbacks that must return a task when there is nothing to wait for.
QCoro::Task<void> nothing()
{
    co_return;
}

// The slots' titles as the upload list shows them, joined; a title that two slots of the line
// share is followed by its step's title.
QString slotNames(const QList<ExecutionSlot> &named, const std::optional<ExecutionSnapshot> &snapshot)
{
    // Titles are counted over the whole snapshot, not just the named slots, so a title is also
    // told apart from a slot that is not in the message.
    QHash<QString, int> uses;
    QHash<qint64, QString> stepOf;
    if (snapshot) {
        for (const ExecutionStep &step : snapshot->steps) {
            for (const ExecutionSlot &slot : step.executionSlots) {
                stepOf.insert(slot.id, step.title);
                if (slot.title && !slot.title->isEmpty())
                    ++uses[*slot.title];
            }
        }
    }
    QStringList names;
    for (const ExecutionSlot &slot : named) {
        const bool titled = slot.title && !slot.title->isEmpty();
        QString name = titled ? *slot.title : qorb::tr(QStringLiteral("File upload"));
        // Two slots titled "Scan" in steps "Upper" and "Lower" come out as "Scan (Upper), Scan
        // (Lower)", and an untitled slot as "File upload (Upper)". Without a snapshot the step is
        // unknown and the bare name stays.
        if ((!titled || uses.value(name) > 1) && stepOf.contains(slot.id))
            name += QStringLiteral(" (") + stepOf.value(slot.id) + QLatin1Char(')');
        names << name;
    }
    return names.join(QStringLiteral(", "));
}

QLabel *message(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMaximumWidth(720);
    label->setFont(AppTheme::font(16));
    return label;
}

} // namespace

// The table is built anew on each call, so the labels are translated at the time of the call. A
// type added here also needs a branch in _rebuild, which tests the two types by name.
QList<ProductMediasWidget::ProcessTypeEntry> ProductMediasWidget::processTypesInfo()
{
    return {
        {stepsType, {0xF030, qorb::tr(QStringLiteral("Using the Device Camera"))}},
        {directUploadType, {0xF574, qorb::tr(QStringLiteral("Uploading your files"))}},
    };
}

// Keeps the order of the input, not that of the table: "other", "direct_upload", "steps" gives
// "direct_upload", "steps".
QStringList ProductMediasWidget::supportedProcessTypes(const QStringList &types)
{
    QStringList out;
    for (const QString &type : types) {
        for (const auto &entry : processTypesInfo()) {
            if (entry.type == type) {
                out.append(type);
                break;
            }
        }
    }
    return out;
}

QString ProductMediasWidget::processTypeSelectionKey(const QString &type)
{
    // The general rule below would give "order-process-direct_upload"; this key is spelled with a
    // hyphen instead. "steps" follows the rule and becomes "order-process-steps".
    if (type == directUploadType)
        return QStringLiteral("order-process-direct-upload");
    return QStringLiteral("order-process-") + type;
}

// Yields bare lower-case suffixes without duplicates, in order of first appearance. " .PDF "
// becomes "pdf", and a later "pdf" is skipped. "*", an empty entry and "tar.gz" are dropped,
// because after the leading dots only letters, digits, "_" and "-" may remain. hasAllowedExtension
// relies on the lower case.
QStringList ProductMediasWidget::normalizeFilePickerExtensions(const QStringList &extensions)
{
    static const QRegularExpression leadingDots(QStringLiteral("^\\.+"));
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]*$"));
    QStringList out;
    QSet<QString> seen;
    for (const QString &entry : extensions) {
        QString extension = entry.trimmed();
        extension.remove(leadingDots);
        if (!allowed.match(extension).hasMatch())
            continue;
        extension = extension.toLower();
        if (seen.contains(extension))
            continue;
        seen.insert(extension);
        out.append(extension);
    }
    return out;
}

ProductMediasWidget::ProductMediasWidget(ProductExtended product, RequestNextStep onRequestNextStep, QWidget *parent)
    : OrderStepWizardPage(std::move(onRequestNextStep), parent), _product(std::move(product)),
      _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("productMediasWidget"));
    _layout->setContentsMargins(0, 0, 0, 0);
}

ProductMediasWidget::~ProductMediasWidget()
{
    // Cut here, while the members still exist; QObject's own cleanup would come only after they
    // are destroyed, and a store change must not reach _draftStored in between.
    disconnect(_storeConnection);
}

void ProductMediasWidget::showEvent(QShowEvent *event)
{
    OrderStepWizardPage::showEvent(event);
    // The order line exists only once the steps before this one were saved.
    if (!_started)
        _start();
}

// An id of zero or below counts as no line, so callers get either a positive id or nothing.
std::optional<qint64> ProductMediasWidget::_activeOrderLineId() const
{
    const SaleOrderLineExtended *line = firstDraftLine();
    if (!line || line->id <= 0)
        return std::nullopt;
    return line->id;
}

void ProductMediasWidget::_start()
{
    // Has to come before anything that may call _rebuild, which returns at once while this is
    // false. It also keeps later show events from starting a second load.
    _started = true;
    _activeLineId = _activeOrderLineId();
    _wakeLock = std::make_unique<qorb::WakeLock>();
    _lineMediasSubscription = orderManager().lineMedias().listen([this](const auto &) { _rebuild(); });
    const auto &database = orderWizard().database();
    const auto &draft = orderWizard().draft();
    if (database && draft) {
        _watchDraft();
        qorb::runDetached(_initAsyncs(), QStringLiteral("medias step load"));
        return;
    }
    // These flags work together: _isLoading must be false because _rebuild tests it first,
    // _loadFailed then selects the failure view, and _noDraft selects its text and makes _retry
    // check for store and draft again.
    _loadFailed = true;
    _isLoading = false;
    _noDraft = true;
    Json parameters = Json::object();
    parameters["isar_null"] = !database;
    parameters["isar_data_null"] = !draft;
    parameters["order_id"] = orderWizard().orderId().value();
    activityTracker().trackEvent(QStringLiteral("media_step_isar_null"), parameters);
    _rebuild();
}

void ProductMediasWidget::_watchDraft()
{
    _noDraft = false;
    // Drops an earlier connection first, so that watching again does not deliver each store change
    // twice.
    disconnect(_storeConnection);
    const auto database = orderWizard().database();
    _storeConnection = connect(database.get(), &qorb::ObjectStore::changed, this, &ProductMediasWidget::_draftStored);
    // The signal reports only later changes, so the draft as it is stored now is read by a direct
    // call.
    _draftStored(orderWizard().draft()->localId);
}

// The store reports changes by local id; those of other records are ignored. This is the place
// where _record is replaced, so the views follow what is stored rather than edits in memory.
void ProductMediasWidget::_draftStored(qint64 localId)
{
    const auto &database = orderWizard().database();
    const auto &draft = orderWizard().draft();
    if (!database || !database->isOpen() || !draft || draft->localId != localId)
        return;
    try {
        // An empty read keeps the previous record, and a read that throws leaves both record and
        // view as they were.
        if (auto record = orderWizard().storedDraft())
            _record = std::move(record);
    } catch (const std::exception &e) {
        qCWarning(lcMedias) << "reading the stored draft failed" << e.what();
        return;
    }
    _rebuild();
}

// Shows the spinner, makes sure there is an order line, reads its process type, then loads the
// definitions in that order. The type has to be known first, as the first definition request takes
// it and it decides whether upload data is fetched. Errors thrown on the way end in the failure
// view, from which _retry runs the whole sequence again.
QCoro::Task<void> ProductMediasWidget::_initAsyncs()
{
    QPointer<ProductMediasWidget> self(this);
    _isLoading = true;
    _loadFailed = false;
    _rebuild();
    bool failed = false;
    _orderFailed = false;
    try {
        // Skipped once a line exists, so a retry after a later failure does not ask for the order
        // a second time.
        if (_ensureOrder && !firstDraftLine()) {
            // A copy: the step may go while the order is being created.
            const auto ensureOrder = _ensureOrder;
            const bool created = co_await ensureOrder();
            if (!self)
                co_return;
            // Set before the throw so the failure view can name the order as the cause. An
            // exception out of ensureOrder itself leaves it false and shows the general text.
            _orderFailed = !created;
            if (!created)
                throw std::runtime_error("the draft order could not be created");
            _activeLineId = _activeOrderLineId();
        }
        const SaleOrderLineExtended *line = firstDraftLine();
        // An empty type on the line means that none has been chosen yet and is held as nullopt.
        _processType = line && !line->processType.isEmpty() ? std::optional<QString>(line->processType) : std::nullopt;
        if (!line)
            throw std::runtime_error("no draft order line");
        const qint64 lineId = line->id;
        co_await orderManager().getProductOrderDefinitionSteps(_product.categId, _processType);
        if (!self)
            co_return;
        co_await orderManager().getOrderDefinitionSteps(lineId);
        if (!self)
            co_return;
        if (_processType == directUploadType)
            co_await orderProcessFileUploadManager().refresh(lineId);
        else
            orderProcessFileUploadManager().clearSnapshot();
    } catch (const std::exception &e) {
        qCWarning(lcMedias) << "loading the order process configuration failed" << e.what();
        // Only the local flag is set here: the page may be gone when an await throws, so members
        // are touched after the check that follows.
        failed = true;
    }
    if (!self)
        co_return;
    _loadFailed = failed;
    _isLoading = false;
    _rebuild();
}

void ProductMediasWidget::_retry()
{
    // A start without store or draft can only recover once both exist.
    if (_noDraft) {
        // Still none: the view keeps saying so.
        if (!orderWizard().database() || !orderWizard().draft())
            return;
        _watchDraft();
    }
    qorb::runDetached(_initAsyncs(), QStringLiteral("medias step retry"));
}

// Derives the view from the current state and can be called at any time, as _setView keeps the
// present content when nothing relevant changed. The order of the tests is the priority: loading,
// failure, capture overview, direct upload, choice, and last the message that no type fits.
void ProductMediasWidget::_rebuild()
{
    if (!_started)
        return;
    // A missing record also counts as loading unless the load failed. Past the two checks _record
    // is therefore set and is dereferenced without another test.
    if (_isLoading || (!_loadFailed && !_record)) {
        _setView(View::loading, QStringLiteral("loading"));
        return;
    }
    if (_loadFailed) {
        _setView(View::loadFailure, _orderFailed ? QStringLiteral("failure:order") : QStringLiteral("failure"));
        return;
    }
    const QStringList valid = _record->validProcessTypes.value_or(QStringList());
    QStringList reduced;
    for (const QString &type : valid)
        if (type == stepsType || type == directUploadType)
            reduced.append(type);
    // Set by going back from the direct upload. Without this guard _processType, still
    // "direct_upload" then, would switch straight back to the view just left.
    if (!_choiceAgain) {
        // Skips the choice where only one way is open. With valid types "steps" and an unknown
        // one, the reduced list is just "steps" and the overview opens; a line already set to
        // "direct_upload" goes to the upload view whatever the list says. The flags are only
        // raised here; _selectProcessType and _directUploadBack lower them.
        if (_processType != directUploadType && reduced == QStringList{stepsType})
            _showSteps = true;
        if (_processType == directUploadType || reduced == QStringList{directUploadType})
            _showDirectUpload = true;
    }
    if (_showSteps)
        _setView(View::captureOverview,
                 QStringLiteral("steps:") + CaptureOverview::State::of(_record->steps).signature());
    else if (_showDirectUpload)
        _setView(View::directUpload, QStringLiteral("direct"));
    else if (valid.size() >= 2)
        _setView(View::choice, QStringLiteral("choice:") + valid.join(QLatin1Char(',')));
    else
        _setView(View::noProcessType, QStringLiteral("none"));
}

// Replaces the content only if the view or its signature differs, so a store change that alters
// neither leaves the widgets, their focus and their scroll position alone. The signature must
// therefore contain whatever should cause a rebuild within the same view.
void ProductMediasWidget::_setView(View view, const QString &signature)
{
    if (view == _view && signature == _signature && _content) {
        // The direct upload's signature is constant, so new draft steps would not reach a running
        // execution wizard by a rebuild; they are handed to it here.
        if (auto *execution = _content->findChild<OrderProcessExecutionWizard *>())
            execution->setDraftSteps(_record ? _record->steps : QList<OrderWizardDataStep>());
        return;
    }
    QWidget *content = nullptr;
    switch (view) {
    case View::notStarted:
    case View::loading:
        content = ViewKit::centred({new ProgressSpinner(40)});
        break;
    case View::loadFailure:
        content = _loadFailureWidget();
        break;
    case View::choice:
        content = _getProcessSelectionWidget();
        break;
    case View::captureOverview:
        // Scrolls rather than making the wizard taller than its window.
        content = ViewKit::scroller(_getStepsWidget());
        break;
    case View::directUpload:
        content = _getDirectUploadWidget();
        break;
    case View::noProcessType:
        content = ViewKit::centred({message(qorb::tr(QStringLiteral(
            "We are unable to determine any type of ordering process for this product. There might be an issue with "
            "the product configuration, or you might not be using the latest version of the app. Please make sure "
            "your app is up to date; if the problem persists, please contact us!")))});
        break;
    }
    // Read before the old content is hidden, because hiding a focused widget takes the focus away
    // from it.
    const bool hadFocus = _content && _content->isAncestorOf(focusWidget());
    if (_content) {
        _layout->removeWidget(_content);
        _content->hide();
        // Deleted later, not at once: a rebuild can start inside a click handler of a button in
        // this very content, such as Retry.
        _content->deleteLater();
    }
    _content = content;
    _view = view;
    _signature = signature;
    content->setParent(this);
    _layout->addWidget(content);
    content->show();
    // The focus goes on to the new view's first control, once it has one.
    if (hadFocus)
        KeyboardFocus::focusFirstStop(content);
}

QWidget *ProductMediasWidget::_loadFailureWidget()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("order-process-load-failure"));
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(ViewKit::glyph(circleExclamation, 48, AppTheme::tokens().error), 0, Qt::AlignHCenter);
    // The missing draft comes first, since neither of the other two texts would apply without one.
    const QString text = _noDraft
        ? qorb::tr(QStringLiteral("The order draft could not be opened. Please close the order wizard and start the "
                                  "order again."))
        : _orderFailed ? qorb::tr(QStringLiteral("The order could not be created. Please try again."))
                       : qorb::tr(QStringLiteral("Unable to load order process configuration. Please check your "
                                                 "connection and try again."));
    auto *label = message(text);
    label->setObjectName(QStringLiteral("order-process-load-failure-text"));
    // Centred between stretches rather than by alignment, so it takes the width it may have
    // and its wrapped lines get their height.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(label, 8);
    row->addStretch(1);
    layout->addLayout(row);
    auto *retry = new QPushButton(qorb::tr(QStringLiteral("Retry")));
    retry->setObjectName(QStringLiteral("order-process-load-retry"));
    retry->setAccessibleName(retry->text());
    AppTheme::setRole(retry, "primary");
    connect(retry, &QPushButton::clicked, this, &ProductMediasWidget::_retry);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

QWidget *ProductMediasWidget::_getProcessSelectionWidget()
{
    const QStringList types = supportedProcessTypes(_record->validProcessTypes.value_or(QStringList()));
    auto *choice = new ProcessTypeChoice(types, [this](const QString &type) {
        qorb::runDetached(_selectProcessType(type), QStringLiteral("medias process type"));
    });
    return choice;
}

// Stores the choice first and switches the view only once that succeeded. Meanwhile the cards are
// disabled, so a second click cannot start another choice.
QCoro::Task<void> ProductMediasWidget::_selectProcessType(QString type)
{
    QPointer<ProductMediasWidget> self(this);
    // Held apart from the page, because a rebuild during the await may replace the choice while
    // the page lives on.
    QPointer<ProcessTypeChoice> choice = _content ? qobject_cast<ProcessTypeChoice *>(_content.data()) : nullptr;
    if (choice)
        choice->setBusy(true);
    try {
        co_await orderWizard().chooseProcessType(_product.categId, type);
        if (!self)
            co_return;
        _processType = type;
        // Both flags are written, so the one from an earlier choice cannot survive; clearing
        // _choiceAgain lets _rebuild pick views by itself again.
        _showSteps = type == stepsType;
        _showDirectUpload = type == directUploadType;
        _choiceAgain = false;
        _rebuild();
        co_return;
    } catch (const std::exception &e) {
        qCWarning(lcMedias) << "choosing the process type failed" << e.what();
    }
    // Needed only after a failure: on success _rebuild has replaced the cards with the chosen
    // view.
    if (choice)
        choice->setBusy(false);
    if (self)
        SnackBar::show(self, qorb::tr(QStringLiteral("Unable to start file upload. Please try again.")));
}

QWidget *ProductMediasWidget::_getStepsWidget()
{
    QPointer<ProductMediasWidget> self(this);
    CaptureOverview::Fields fields;
    fields.steps = _record ? _record->steps : QList<OrderWizardDataStep>();
    fields.uploads = &orderStepMediaManager().uploadsUpdatesStream();
    fields.windowWidth = window() ? window()->width() : 1280;
    // An overview built while a retry is running starts with its button busy; retryFailedUploads
    // releases it at the end.
    fields.retryRunning = _retryRunning;
    fields.onInitiate = [self] {
        if (self)
            self->_initiate();
    };
    fields.onRetryFailed = [self]() { return retryFailedUploads(self); };
    fields.onResume = [self] {
        // Queued, because resuming rebuilds the view and would otherwise replace the overview
        // while its own callback is still running.
        if (self)
            QMetaObject::invokeMethod(self, &ProductMediasWidget::_resumeStalledSteps, Qt::QueuedConnection);
    };
    fields.onContinue = [self]() { return continueToLastStep(self); };
    const CaptureOverview::State state = CaptureOverview::State::of(fields.steps);
    if (state.stalled) {
        qCWarning(lcMedias) << "uploads stalled: a step is uploading and no media is";
        // The warning is logged each time a stalled overview is built, the event is sent once in
        // the life of this page.
        if (!_deadStateTracked) {
            _deadStateTracked = true;
            Json parameters = Json::object();
            parameters["reason"] = "stuck_uploading_no_active_media";
            parameters["step_statuses"] = CaptureOverview::stepStatuses(fields.steps).toStdString();
            parameters["media_statuses"] = CaptureOverview::mediaStatuses(fields.steps).toStdString();
            parameters["order_id"] = orderWizard().orderId().value();
            activityTracker().trackEvent(QStringLiteral("media_step_dead_state"), parameters);
        }
    }
    return new CaptureOverview(std::move(fields));
}

// Opens at the first step and passes the full list along, unlike _openCameraStep, which passes a
// list of one. Without a record or steps it does nothing.
void ProductMediasWidget::_initiate()
{
    if (!_record || _record->steps.isEmpty())
        return;
    // Not awaited: the overview follows the stored draft while the page is open.
    qorb::runDetached(PageLinks::openOrderStepMedia(this, _record->steps.first(), _record->steps),
                      QStringLiteral("open the photo page"));
}

// Static with a QPointer, so the coroutine does not depend on the page outliving it. A call during
// a running retry returns at once.
QCoro::Task<void> ProductMediasWidget::retryFailedUploads(QPointer<ProductMediasWidget> self)
{
    if (!self || self->_retryRunning)
        co_return;
    self->_retryRunning = true;
    try {
        co_await orderStepMediaManager().requeueAllFailedUploads();
    } catch (...) {
        qCWarning(lcMedias) << "re-queueing the failed uploads failed:" << qorb::exceptionText(std::current_exception());
    }
    if (!self)
        co_return;
    self->_retryRunning = false;
    // A panel rebuilt meanwhile was built busy.
    if (self->_content)
        if (auto *retry = self->_content->findChild<BusyButton *>(QStringLiteral("order-process-retry-failed-uploads")))
            retry->setBusy(false);
}

// Moves on only if save() returned true, and looks at the page again afterwards, as saving may
// wait for requests or an open dialog.
QCoro::Task<void> ProductMediasWidget::continueToLastStep(QPointer<ProductMediasWidget> self)
{
    if (!self)
        co_return;
    const bool saved = co_await self->save();
    if (self && saved && self->onRequestNextStep())
        co_await self->onRequestNextStep()();
}

void ProductMediasWidget::_resumeStalledSteps()
{
    orderWizard().resumeStalledSteps();
    _rebuild();
}

QWidget *ProductMediasWidget::_getDirectUploadWidget()
{
    // The id noted when loading is preferred; the draft is asked only if none was noted.
    const std::optional<qint64> lineId = _activeLineId ? _activeLineId : _activeOrderLineId();
    if (!lineId) {
        qCWarning(lcMedias) << "no order line for the direct upload";
        return new QWidget;
    }
    QPointer<ProductMediasWidget> self(this);
    // The callbacks take this id by value, so they keep addressing the line the view was built for
    // even if the draft order changes.
    const qint64 line = *lineId;
    auto &uploads = orderProcessFileUploadManager();
    OrderProcessExecutionWizard::Fields fields;
    fields.uploads = OrderProcessFileUploadObservables::of(uploads);
    fields.definitionSteps = &orderManager().definitionSteps();
    fields.draftSteps = _record ? _record->steps : QList<OrderWizardDataStep>();
    fields.onOpenCameraStep = [self](OrderWizardDataStep step) {
        return self ? self->_openCameraStep(std::move(step)) : nothing();
    };
    fields.onRefresh = [line] { return orderProcessFileUploadManager().refresh(line); };
    fields.onBack = [self] {
        if (self)
            QMetaObject::invokeMethod(self, &ProductMediasWidget::_directUploadBack, Qt::QueuedConnection);
        return nothing();
    };
    fields.onSelectFile = [self, line](ExecutionSlot slot, QStringList extensions) {
        return selectProcessFile(self.data(), std::move(extensions), line, std::move(slot));
    };
    fields.onSubmit = [line](ExecutionSlot slot) {
        return orderProcessFileUploadManager().submitSelected(line, std::move(slot));
    };
    return new ContentContainer(new OrderProcessExecutionWizard(std::move(fields)), 1120, 0);
}

// With two or more valid types this returns to the choice, otherwise there is nothing to choose
// and it leaves the step. The stored process type is not touched; it stays until another card is
// picked.
void ProductMediasWidget::_directUploadBack()
{
    if (!_record || _record->validProcessTypes.value_or(QStringList()).size() < 2) {
        // The nearest wizard among the ancestors handles the step back; only without one is the
        // page popped from the navigator.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *wizard = qobject_cast<OrderWizard *>(w)) {
                wizard->handleBack();
                return;
            }
        }
        if (Navigator *navigator = Navigator::of(this); navigator && navigator->canPop())
            navigator->pop();
        return;
    }
    // Both flags must go down together with raising _choiceAgain: a flag left up would win over
    // the choice in _rebuild.
    _showDirectUpload = false;
    _showSteps = false;
    _choiceAgain = true;
    _rebuild();
}

// Expects lower-case extensions, as only the file's suffix is lowered. "scan.PDF" matches "pdf";
// "a.tar.gz" is judged by "gz" alone.
bool ProductMediasWidget::hasAllowedExtension(const QString &fileName, const QStringList &extensions)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == fileName.size() - 1)
        return false; // no suffix, or a name that is all suffix (".pdf")
    return extensions.contains(fileName.mid(dot + 1).toLower());
}

// Returns true once the file has been handed to the upload manager and false if none was picked or
// the dialog failed. A refused type and errors from selectFile are thrown to the caller instead.
// The context serves only for messages, so the selection goes on without it.
QCoro::Task<bool> ProductMediasWidget::selectProcessFile(QPointer<QWidget> context, QStringList extensions,
                                                         qint64 lineId, ExecutionSlot slot)
{
    // No usable extension: an empty filter would accept any file, so no dialog opens.
    const QStringList normalized = normalizeFilePickerExtensions(extensions);
    if (normalized.isEmpty()) {
        if (context)
            SnackBar::show(context, qorb::tr(QStringLiteral(
                                        "Unable to select a file because no supported file types are configured.")));
        co_return false;
    }
    qorb::FilePickRequest request;
    request.extensions = normalized;
    request.allowMultiple = false;
    QStringList paths;
    bool failed = false;
    try {
        paths = co_await qorb::FilePicker::open(request);
    } catch (const std::exception &e) {
        qCWarning(lcMedias) << "the file dialog failed" << e.what();
        failed = true;
    }
    if (failed) {
        if (context)
            SnackBar::show(context, qorb::tr(QStringLiteral("Unable to select a file. Please try again.")));
        co_return false;
    }
    // Anything but exactly one non-empty path, such as a cancelled dialog, ends quietly without a
    // message.
    if (paths.size() != 1 || paths.first().isEmpty())
        co_return false;
    const QString path = paths.first();
    // A name typed into the dialog passes its filter: the type is checked here, before
    // anything is copied or sent.
    const QString name = QFileInfo(path).fileName();
    if (!hasAllowedExtension(name, normalized))
        throw OrderProcessFileUploadActions::FileTypeRefused(name, normalized);
    co_await orderProcessFileUploadManager().selectFile(path, lineId, name, slot);
    co_return true;
}

QCoro::Task<void> ProductMediasWidget::_openCameraStep(OrderWizardDataStep step)
{
    // The list must copy the step before the next line moves it away.
    QList<OrderWizardDataStep> steps{step};
    co_await PageLinks::openOrderStepMedia(this, std::move(step), std::move(steps));
}

bool ProductMediasWidget::isDirty() const
{
    // A direct upload stays dirty even after save() succeeded; the other types are dirty until
    // save() sets _stepCompleted.
    return _processType == directUploadType ? true : !_stepCompleted;
}

// Gives false in all cases, so save() can return its result directly. It completes only after the
// alert is closed.
QCoro::Task<bool> ProductMediasWidget::_incomplete(QString key, QString title, QString text)
{
    QPointer<ProductMediasWidget> self(this);
    // Comes before the check of the page, so the overlay goes away even if the page no longer
    // exists.
    LoadingOverlay::hide();
    if (!self)
        co_return false;
    auto *alert = new WizardAlert(title, text,
                                  {{QStringLiteral("order-process-incomplete-ok"), qorb::tr(QStringLiteral("Ok")), true}});
    alert->setObjectName(key);
    // The whole text shows, the list of missing slots included (up to a height that scrolls).
    auto *textLabel = alert->findChild<QLabel *>(QStringLiteral("wizardAlertText"));
    auto *textArea = alert->findChild<QScrollArea *>();
    if (textLabel && textArea)
        textArea->setMinimumHeight(std::min(textLabel->heightForWidth(alert->maximumWidth() - 72) + 8, 240));
    co_await openDialog<QVariant>(this, alert, DialogOptions{.isDismissible = true});
    co_return false;
}

// Reads the draft afresh from the store instead of using _record, checks the capture steps, and
// for a direct upload also the files. True lets the wizard go on; an unfinished step or upload
// explains itself in an alert, while an exception is only logged and gives false.
QCoro::Task<bool> ProductMediasWidget::save()
{
    QPointer<ProductMediasWidget> self(this);
    try {
        const std::optional<OrderWizardData> record = orderWizard().storedDraft();
        if (!record)
            throw std::runtime_error("the draft is not stored");
        // Applies to a direct upload too: an unfinished capture step in the draft stops it before
        // the files are looked at.
        for (const auto &step : record->steps) {
            if (step.status != StepStatus::done)
                co_return co_await _incomplete(
                    QStringLiteral("order-process-incomplete-medias"), qorb::tr(QStringLiteral("Incomplete medias")),
                    qorb::tr(QStringLiteral("You need to complete all media adquisition steps before proceed.")));
        }
        if (_processType != directUploadType) {
            _stepCompleted = true;
            co_return true;
        }
        const SaleOrderLineExtended *line = firstDraftLine();
        if (!line)
            throw std::runtime_error("no draft order line");
        const qint64 lineId = line->id;
        auto &uploads = orderProcessFileUploadManager();
        // Refreshed first, so readiness is judged on the newest state and not on what the view
        // last loaded.
        co_await uploads.refresh(lineId);
        if (!self)
            co_return false;
        bool ready = false;
        // Without a snapshot, or after a failed load, readiness is not even asked for and the step
        // counts as incomplete.
        if (uploads.snapshot().value() && !uploads.loadFailure().value())
            ready = co_await uploads.isReadyToContinue(lineId);
        if (!self)
            co_return false;
        if (ready) {
            _stepCompleted = true;
            co_return true;
        }
        const OrderProcessMissingUploads missing = co_await uploads.missingUploads(lineId);
        if (!self)
            co_return false;
        // The general sentence stands alone when both lists are empty; each list that has slots
        // adds a paragraph naming them.
        QString text = qorb::tr(QStringLiteral("Complete all required uploads and upload any selected optional files "
                                               "before proceeding."));
        const std::optional<ExecutionSnapshot> snapshot = uploads.snapshotForLine(lineId).value();
        if (!missing.withoutFile.isEmpty())
            text += QStringLiteral("\n\n") + qorb::tr(QStringLiteral("Files still missing: {slots}"),
                                                      {{QStringLiteral("slots"), slotNames(missing.withoutFile, snapshot)}});
        if (!missing.notUploaded.isEmpty())
            text += QStringLiteral("\n\n") + qorb::tr(QStringLiteral("Chosen but not uploaded yet: {slots}"),
                                                      {{QStringLiteral("slots"), slotNames(missing.notUploaded, snapshot)}});
        co_return co_await _incomplete(QStringLiteral("order-process-incomplete-files"),
                                       qorb::tr(QStringLiteral("Incomplete files")), text);
    } catch (const std::exception &e) {
        qCWarning(lcMedias) << "saving the medias step failed" << e.what();
    }
    co_return false;
}
