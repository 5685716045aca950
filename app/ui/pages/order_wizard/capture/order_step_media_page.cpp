/*
 * Takes the user through the capture blocks: it settles the capture mode, shows the guide screens,
 * then the camera, and waits for the session before moving to the next block or closing. The
 * session holds the active block, its phase and the failed photos, while the page holds the mode
 * flags. _rebuild derives the visible screen from both, so a change to either shows only after a
 * _rebuild call. The coroutines can outlive the page, so they check a QPointer after a wait before
 * they touch members again.
 */
#include "ui/pages/order_wizard/capture/order_step_media_page.h"

#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "qorb_camera/src/view/qorb_camera.h"
#include "ui/modals/loading_overlay.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/view_kit.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcStepMedia, "qorb.wizard.capture.page")

using namespace qorb::camera;

namespace {

constexpr char32_t circleExclamation = 0xF06A;
constexpr char32_t cameraIcon = 0xF030;

const QString screenClass = QStringLiteral("OrderStepMediaPage");
const QString screenName = QStringLiteral("order_step_media");

} // namespace

OrderStepMediaPage::OrderStepMediaPage(OrderWizardDataStep step, QList<OrderWizardDataStep> steps, QWidget *parent)
    : QWidget(parent),
      _session(new PhotoBlockSession(PhotoBlockSession::Road::order, std::move(step), std::move(steps), this)),
      _view(new PhotoCaptureView({QStringLiteral("order-step-media-title"),
                                  QStringLiteral("order-step-media-retry-failed-captures"),
                                  QStringLiteral("order-step-media-camera")}, this)),
      _spinner(new QWidget), _modeError(new QWidget)
{
    setObjectName(QStringLiteral("order-step-media-page"));
    // The percentage is read from the session at the moment of the signal. An empty one makes the
    // view hide its label.
    connect(_session, &PhotoBlockSession::savingChanged, this, [this] { _view->showSaving(_session->savingPercent()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_view);

    auto *spinnerLayout = new QVBoxLayout(_spinner);
    spinnerLayout->addWidget(new ProgressSpinner(40), 0, Qt::AlignCenter);
    _view->addScreen(_spinner);

    auto *errorLayout = new QVBoxLayout(_modeError);
    errorLayout->addStretch(1);
    errorLayout->addWidget(ViewKit::glyph(circleExclamation, 48, AppTheme::tokens().error), 0, Qt::AlignHCenter);
    errorLayout->addWidget(ViewKit::messageWithBack(this,
        qorb::tr(QStringLiteral("Unable to determine the capture mode for this step. Please go back and try again. If "
                                "the problem persists, restart the application.")),
        QStringLiteral("order-step-media-mode")));
    errorLayout->addStretch(1);
    // The label is made inside messageWithBack and can only be reached by its object name, which
    // starts with the "order-step-media-mode" passed above. If the two stop matching, the wrapping
    // and the width limit are silently skipped.
    if (auto *text = _modeError->findChild<QLabel *>(QStringLiteral("order-step-media-modeMessageText"))) {
        text->setWordWrap(true);
        text->setMaximumWidth(720);
    }
    _view->addScreen(_modeError);

    connect(_view->retryButton(), &QPushButton::clicked, this,
            [this] { qorb::runDetached(retryFailedCaptures(), QStringLiteral("retry failed captures")); });

    activityTracker().trackScreenView(screenClass, screenName);
    // Has to stay last in the constructor, because it leads to _rebuild, which shows the spinner
    // or error screen added to the view above.
    _startBlock();
}

OrderStepMediaPage::~OrderStepMediaPage() = default;

CameraMode OrderStepMediaPage::cameraMode() const
{
    return PhotoCaptureView::cameraModeOf(activeStep().adquisitionMode);
}

QList<PhotoStep> OrderStepMediaPage::photoSteps() const
{
    return PhotoCaptureView::photoSteps(*_session);
}

// Resets what belongs to a single block, then shows the active one. dropBlock has to come before
// the rebuild, otherwise the guide, video and camera widgets of the previous block would be
// reused. With a usable mode the guides start at once; otherwise the spinner stays up while the
// mode is read again.
void OrderStepMediaPage::_startBlock()
{
    _acquisitionMode = activeStep().adquisitionMode;
    _modeReady = PhotoBlockSession::isCaptureMode(_acquisitionMode);
    _modeUnavailable = false;
    _deadEndTracked = false;
    _view->dropBlock();
    if (_modeReady)
        _configureGuideScreens();
    else
        qorb::runDetached(_validateAdquisitionModeWithRetry(this, activeStepIndex()), QStringLiteral("capture mode"));
    _rebuild();
}

void OrderStepMediaPage::_configureGuideScreens()
{
    // _rebuild picks the screen by the session's phase, so the guides are started before it runs.
    _session->startGuides();
    _rebuild();
    // Every photo of the block was confirmed before: nothing for the camera to end.
    if (_session->captureItems().isEmpty())
        qorb::runDetached(handleComplete(), QStringLiteral("complete a confirmed block"));
}

// Static, with a QPointer in place of `this`, because the page may be destroyed during a wait.
// Each of the three reads follows a 300 ms wait, so the search gives up after about 900 ms. The
// block index is compared as well: once the page shows another block, this run ends without
// changing that block's flags.
QCoro::Task<void> OrderStepMediaPage::_validateAdquisitionModeWithRetry(QPointer<OrderStepMediaPage> self,
                                                                        int blockIndex)
{
    // Taken before the first wait, where the page is not checked yet, so the caller has to pass a
    // living one.
    const std::optional<qint64> blockId = self->activeStep().id;
    for (int attempt = 1; attempt <= kModeReads; ++attempt) {
        co_await QCoro::sleepFor(kModeReadInterval);
        if (!self || self->activeStepIndex() != blockIndex)
            co_return;
        const std::optional<QString> mode = orderWizard().storedAcquisitionMode(blockId);
        if (PhotoBlockSession::isCaptureMode(mode)) {
            self->_acquisitionMode = mode;
            self->_modeReady = true;
            self->_configureGuideScreens();
            co_return;
        }
    }
    // There is no wait between the last check of `self` and this point, so the page can still be
    // used here.
    self->_modeUnavailable = true;
    qCCritical(lcStepMedia) << "no capture mode for block" << blockIndex << "after" << kModeReads << "reads";
    Json parameters = Json::object();
    const auto &mode = self->activeStep().adquisitionMode;
    parameters["acquisition_mode"] = mode ? mode->toStdString() : std::string("null");
    parameters["step_id"] = blockId.value_or(-1);
    parameters["block_index"] = blockIndex;
    parameters["attempts"] = kModeReads;
    parameters["order_id"] = orderWizard().orderId().value();
    activityTracker().trackEvent(QStringLiteral("media_step_acquisition_mode_unavailable"), parameters);
    self->_rebuild();
}

// Selects one screen in a fixed order: the spinner while the mode is open, the error when it could
// not be found, then guide or video, and last the camera. Repeated calls are fine within a block,
// since the view keeps its widgets until dropBlock.
void OrderStepMediaPage::_rebuild()
{
    const bool ready = _modeReady && !_modeUnavailable;
    QLabel *title = _view->title();
    title->setVisible(ready);
    // The text is compared first so that further rebuilds of the same block do not replay the
    // slide. A following block with an equal title does not slide either.
    if (ready && title->text() != activeStep().title.value_or(QString())) {
        title->setText(activeStep().title.value_or(QString()));
        ViewKit::slideIn(title, QPoint(0, 24), 1200);
    }
    if (!_modeReady && !_modeUnavailable) {
        _screen = Screen::determiningMode;
        _view->showScreen(_spinner);
        return;
    }
    if (_modeUnavailable) {
        _screen = Screen::modeUnavailable;
        _view->showScreen(_modeError);
        return;
    }
    // The guide screen keeps this function and may call it later, so it holds a guarded pointer
    // instead of the page itself.
    QPointer<OrderStepMediaPage> self(this);
    const auto rebuild = [self] {
        if (self)
            self->_rebuild();
    };
    // The answer is false only in the capture phase, so the code after this branch can assume that
    // the camera is due.
    if (_view->showGuidePhase(_session, true, rebuild)) {
        _screen = _session->phase() == PhotoBlockSession::Phase::guide ? Screen::guide : Screen::video;
        return;
    }
    _screen = Screen::capture;
    _view->showCapture(_cameraOptions(), *_session);
}

QorbCameraOptions OrderStepMediaPage::_cameraOptions()
{
    QPointer<OrderStepMediaPage> self(this);
    QorbCameraOptions options;
    options.steps = photoSteps();
    options.mode = cameraMode();
    PhotoCaptureView::applySharedCameraOptions(options, self, activeStepIndex(), "camera_initialization");
    // With the page gone the builder still returns an empty widget, so its caller does not receive
    // a null pointer.
    options.cameraAccessErrorBuilder = [self](std::function<void()> retry) -> QWidget * {
        return self ? self->_buildCameraAccessError(std::move(retry)) : new QWidget;
    };
    return options;
}

// May run more than once for the same failure, so the event is sent only while _deadEndTracked is
// false. Pressing Retry or starting a block clears the flag, and the next failure is counted
// again.
QWidget *OrderStepMediaPage::_buildCameraAccessError(std::function<void()> retry)
{
    if (!_deadEndTracked) {
        _deadEndTracked = true;
        Json parameters = Json::object();
        parameters["step_id"] = activeStep().id.value_or(-1);
        parameters["block_index"] = activeStepIndex();
        parameters["order_id"] = orderWizard().orderId().value();
        activityTracker().trackEvent(QStringLiteral("camera_init_dead_end"), parameters);
    }
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(ViewKit::glyph(cameraIcon, 64, AppTheme::tokens().error), 0, Qt::AlignHCenter);
    layout->addWidget(ViewKit::text(qorb::tr(QStringLiteral("Camera unavailable")), 20, QFont::DemiBold,
                                    AppTheme::tokens().text), 0, Qt::AlignHCenter);
    auto *text = ViewKit::text(
        qorb::tr(QStringLiteral("We were unable to access your device camera after several attempts. Please ensure no "
                                "other app is using the camera and try again."))
            + QStringLiteral("\n\n") + qorb::tr(QStringLiteral("If the problem persists, restart the application.")),
        15, QFont::Normal, AppTheme::tokens().text);
    text->setWordWrap(true);
    layout->addWidget(text);
    QPointer<OrderStepMediaPage> self(this);
    auto *again = new QPushButton(qorb::tr(QStringLiteral("Retry")));
    again->setAccessibleName(again->text());
    // `box` is the context object, so the connection ends with the box. The page has a separate
    // guard because its lifetime is not tied to this widget.
    connect(again, &QPushButton::clicked, box, [self, retry] {
        if (self)
            self->_deadEndTracked = false;
        if (retry)
            retry();
    });
    layout->addWidget(again, 0, Qt::AlignHCenter);
    auto *back = new QPushButton(qorb::tr(QStringLiteral("Go back")));
    back->setAccessibleName(back->text());
    connect(back, &QPushButton::clicked, box, [self] {
        if (self)
            self->_close();
    });
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

// `file` is taken by value so that the coroutine owns the text across its wait. The photo is
// identified by its media id alone.
QCoro::Task<void> OrderStepMediaPage::handleStepDone(QString file, int stepIndex, qint64 mediaId, bool isAutomatic)
{
    Q_UNUSED(stepIndex);
    // A failed photo shows Retry from the block completion on.
    co_await _session->takeOver(std::move(file), mediaId, isAutomatic);
}

bool OrderStepMediaPage::_onScreen() const
{
    return isVisible();
}

// Finishes the active block. A call made while the session is already completing returns at once,
// so the block is not left twice. The loading overlay is shown only if the page is visible, and
// each return after that point hides it first.
QCoro::Task<void> OrderStepMediaPage::handleComplete()
{
    if (_session->isCompleting())
        co_return;
    if (_onScreen())
        LoadingOverlay::show(this);
    QPointer<OrderStepMediaPage> self(this);
    const PhotoBlockSession::Completion completion = co_await _session->complete();
    if (!self) {
        LoadingOverlay::hide();
        co_return;
    }
    // If photos failed, the rebuild brings up Retry and the reasons. For the other outcomes the
    // screen stays as it is.
    if (completion != PhotoBlockSession::Completion::ready) {
        LoadingOverlay::hide();
        if (completion == PhotoBlockSession::Completion::notReady && !_session->failedMediaIds().isEmpty()
            && _onScreen())
            _rebuild();
        co_return;
    }
    // Read before the pause, because the report of an aborted block needs it even when the page no
    // longer exists.
    const int blockIndex = activeStepIndex();
    co_await QCoro::sleepFor(kCompletionPause);
    LoadingOverlay::hide();
    if (!self || !_onScreen()) {
        PhotoBlockSession::reportAborted(PhotoBlockSession::Road::order, blockIndex);
        co_return;
    }
    // The session has to leave the block first, since _startBlock takes the active block from it.
    if (_session->leaveBlock() == PhotoBlockSession::Route::nextBlock) {
        _startBlock();
        activityTracker().trackScreenView(screenClass, screenName);
        co_return;
    }
    _close();
}

// Saves the failed photos again and completes the block if that succeeded. An exception is held
// back until _rebuild has run, because the button is disabled here and the rebuild is what sets
// its state again; rethrowing at once would leave it disabled.
QCoro::Task<void> OrderStepMediaPage::retryFailedCaptures()
{
    if (_session->isRetrying())
        co_return;
    _view->retryButton()->setEnabled(false);
    QPointer<OrderStepMediaPage> self(this);
    std::exception_ptr failure;
    try {
        const bool complete = co_await _session->retryFailed();
        if (self && complete)
            co_await handleComplete();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _rebuild();
    if (failure)
        std::rethrow_exception(failure);
}

void OrderStepMediaPage::_close()
{
    // Pops only when this page is the current one, so that a late call cannot close a page opened
    // on top of it.
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}
