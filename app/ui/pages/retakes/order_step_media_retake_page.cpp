/*
 * Lets the user photograph one wizard step again. A PhotoBlockSession holds the progress and a
 * PhotoCaptureView shows it; _rebuild picks the screen from the session's state whenever that
 * changes. Completion runs through handleComplete and _completeBlock, which finish the session,
 * release the camera and then open the next block or close the page. The page can be destroyed at
 * any await on that path, so its coroutines check a QPointer before touching members again.
 */
#include "ui/pages/retakes/order_step_media_retake_page.h"

#include "logic/activity_tracker.h"
#include "logic/retakes/held_call.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/modals/loading_overlay.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/view_kit.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRetakePage, "qorb.retake.page")

using namespace qorb::camera;

namespace {

const QString screenClass = QStringLiteral("OrderStepMediaRetakePage");
const QString screenName = QStringLiteral("order_step_media_retake");

// Turns a release without a result into one that yields true, so the waiting caller can tell a
// finished release from an empty outcome. The callable is taken by value, which keeps it and its
// captures alive in this frame until the release ends.
QCoro::Task<bool> released(OrderStepMediaRetakePage::CameraRelease release)
{
    co_await release();
    co_return true;
}

// Stands in for the release when the camera is already gone, since both arms of that choice must
// yield a task.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

OrderStepMediaRetakePage::OrderStepMediaRetakePage(OrderWizardDataStep step, QList<OrderWizardDataStep> steps,
                                                   QWidget *parent)
    : QWidget(parent),
      _view(new PhotoCaptureView({QStringLiteral("order-step-media-retake-title"),
                                  QStringLiteral("retry-failed-retake-captures"),
                                  QStringLiteral("order-step-media-retake-camera")}, this)),
      _empty(new QWidget), _shutDown(new QWidget)
{
    setObjectName(QStringLiteral("order-step-media-retake-page"));
    // Read before the step is moved into the session further down.
    const QString title = step.title.value_or(QString());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _view->title()->setText(title);
    layout->addWidget(_view);
    _view->addScreen(_empty);

    connect(_view->retryButton(), &QPushButton::clicked, this,
            [this] { qorb::runDetached(retryFailedCaptures(), QStringLiteral("retry failed retake captures")); });

    // Built once up front, though shown only when the camera was not released in time. Its button
    // then gives the user a way off the page.
    auto *shutDownLayout = new QVBoxLayout(_shutDown);
    shutDownLayout->setSpacing(12);
    shutDownLayout->addStretch(1);
    auto *shutDownText = ViewKit::text(qorb::tr(QStringLiteral("Camera is still shutting down.")), 18, QFont::Normal,
                                       AppTheme::tokens().text);
    shutDownText->setObjectName(QStringLiteral("retake-camera-shutdown-text"));
    shutDownLayout->addWidget(shutDownText, 0, Qt::AlignHCenter);
    auto *back = new QPushButton(qorb::tr(QStringLiteral("Return")));
    back->setObjectName(QStringLiteral("retake-camera-shutdown-return"));
    back->setAccessibleName(back->text());
    back->setMinimumSize(160, 44);
    connect(back, &QPushButton::clicked, this, &OrderStepMediaRetakePage::_close);
    shutDownLayout->addWidget(back, 0, Qt::AlignHCenter);
    shutDownLayout->addStretch(1);
    _view->addScreen(_shutDown);

    _session = new PhotoBlockSession(PhotoBlockSession::Road::retake, std::move(step), std::move(steps), this);
    // Progress only updates the saving display; the screen is not rebuilt for it.
    connect(_session, &PhotoBlockSession::savingChanged, this, [this] { _view->showSaving(_session->savingPercent()); });
    connect(_session, &PhotoBlockSession::changed, this, [this] {
        if (_onScreen())
            _rebuild();
    });
    activityTracker().trackScreenView(screenClass, screenName);
    _session->startGuides();
    // The page is not yet visible during construction, so the handler above would skip any change.
    // The first screen therefore has to be chosen explicitly, after the guides have started.
    _rebuild();
}

OrderStepMediaRetakePage::~OrderStepMediaRetakePage()
{
    // A page destroyed during completion would otherwise leave its loading overlay up.
    _hideOverlay();
}

QList<PhotoStep> OrderStepMediaRetakePage::photoSteps() const
{
    return PhotoCaptureView::photoSteps(*_session);
}

// Shows the first screen that applies, in this order: header only, guide or video, camera shutting
// down, capture. _screen records the choice.
void OrderStepMediaRetakePage::_rebuild()
{
    // Not a capture mode, or nothing left to photograph: only the header.
    if (!PhotoBlockSession::isCaptureMode(step().adquisitionMode) || _session->captureItems().isEmpty()) {
        _screen = Screen::header;
        _view->showScreen(_empty);
        return;
    }
    QPointer<OrderStepMediaRetakePage> self(this);
    // Here the guide's Next and the video's Initiate carry no control keys.
    const auto rebuild = [self] {
        if (self)
            self->_rebuild();
    };
    // True means a guide or video is on display; the session's phase then tells which of the two.
    if (_view->showGuidePhase(_session, false, rebuild)) {
        _screen = _session->phase() == PhotoBlockSession::Phase::guide ? Screen::guide : Screen::video;
        return;
    }
    // Set when a release ran past its limit. The capture view is withheld from then on, so the
    // page does not go back to a camera that is still closing.
    if (_cameraTeardownBlocked) {
        _screen = Screen::shutDown;
        _view->showScreen(_shutDown);
        return;
    }
    _screen = Screen::capture;
    _view->showCapture(_cameraOptions(), *_session);
}

QorbCameraOptions OrderStepMediaRetakePage::_cameraOptions()
{
    // The options outlive this call inside the camera, so their callbacks hold a guarded pointer
    // instead of the page itself.
    QPointer<OrderStepMediaRetakePage> self(this);
    QorbCameraOptions options;
    options.steps = photoSteps();
    options.mode = PhotoCaptureView::cameraModeOf(step().adquisitionMode);
    PhotoCaptureView::applySharedCameraOptions(options, self, _session->activeIndex(), "retake");
    options.onPhotoError = [self](std::exception_ptr error, int index) {
        if (self)
            self->handlePhotoError(std::move(error), index);
    };
    return options;
}

QCoro::Task<void> OrderStepMediaRetakePage::handleStepDone(QString file, int stepIndex, qint64 mediaId,
                                                           bool isAutomatic)
{
    Q_UNUSED(stepIndex);
    // The photo is handed over by its media id; the step index plays no part.
    co_await _session->takeOver(std::move(file), mediaId, isAutomatic);
}

bool OrderStepMediaRetakePage::_onScreen() const
{
    return isVisible();
}

void OrderStepMediaRetakePage::_hideOverlay()
{
    // The flag makes each show match at most one hide. Several exits call this, and a second hide
    // could take down an overlay that another page has put up.
    if (std::exchange(_overlayShown, false))
        LoadingOverlay::hide();
}

QCoro::Task<void> OrderStepMediaRetakePage::handleComplete()
{
    // Completion can be requested again while one is running, for instance after a retry; the
    // second request ends here.
    if (_session->isCompleting())
        co_return;
    if (_onScreen()) {
        LoadingOverlay::show(this);
        _overlayShown = true;
    }
    QPointer<OrderStepMediaRetakePage> self(this);
    std::exception_ptr failure;
    try {
        co_await _completeBlock();
        // On every exit where the page survives, _completeBlock has already hidden the overlay, so
        // only an exception leaves that to the code below.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _session->reportCompletionFailure(failure);
        self->_hideOverlay();
    }
}

QCoro::Task<void> OrderStepMediaRetakePage::_completeBlock()
{
    QPointer<OrderStepMediaRetakePage> self(this);
    const PhotoBlockSession::Completion completion = co_await _session->complete();
    if (!self)
        co_return;
    // Anything but ready keeps the user on the page, and the rebuild shows what the session now
    // has.
    if (completion != PhotoBlockSession::Completion::ready) {
        _hideOverlay();
        _rebuild();
        co_return;
    }
    // Saved before the pause, because the session cannot be reached once the page is gone, yet the
    // aborted report still needs the position.
    const int position = _session->activeIndex();
    co_await QCoro::sleepFor(kCompletionPause);
    if (!self || !_onScreen()) {
        // A page that is gone hid its overlay when it went.
        if (self)
            _hideOverlay();
        PhotoBlockSession::reportAborted(PhotoBlockSession::Road::retake, position);
        co_return;
    }
    // The camera must be let go before the next page opens. False means that the page is gone or
    // that the release failed, in which case the overlay has already been hidden.
    const bool cameraReleased = co_await _awaitCameraTeardownBeforeLeaving();
    if (!self || !cameraReleased)
        co_return;
    _hideOverlay();
    // Checked again, because the page may have been hidden while the release was awaited.
    if (!_onScreen())
        co_return;
    // The session must answer nextBlock only when a block follows: position 0 of three opens
    // steps[1], while the last position has no successor to index.
    if (_session->leaveBlock() == PhotoBlockSession::Route::nextBlock) {
        // The next block gets a page of its own in place of this one.
        const QList<OrderWizardDataStep> steps = _session->blocks();
        Navigator *navigator = Navigator::of(this);
        // With another page on top, replacing would act on the wrong page.
        if (navigator && navigator->currentPage() == this)
            PageLinks::replaceWithOrderStepMediaRetake(this, steps[position + 1], steps);
        co_return;
    }
    _close();
}

QCoro::Task<bool> OrderStepMediaRetakePage::_awaitCameraTeardownBeforeLeaving()
{
    QPointer<OrderStepMediaRetakePage> self(this);
    // Copied to a local, so the log line after the wait does not need the page.
    const std::chrono::milliseconds limit = cameraReleaseLimit;
    CameraRelease release = _cameraRelease;
    // A release set on the page takes precedence over the camera's own. With neither a release nor
    // a camera there is nothing to wait for.
    if (!release) {
        QPointer<QorbCamera> shown = camera();
        if (!shown)
            co_return true;
        // The camera can vanish before the release runs; that counts as released.
        release = [shown]() -> QCoro::Task<void> { return shown ? shown->disposeCameraOwner() : nothing(); };
    }
    // Stays empty when the release throws as well as when the limit passes, so both are handled as
    // a camera that is still held.
    std::optional<bool> outcome;
    try {
        std::shared_ptr<HeldCall> call = HeldCall::start(released(std::move(release)));
        outcome = co_await call->waitFor(limit);
    } catch (...) {
        qCCritical(lcRetakePage).noquote() << "releasing the camera failed:"
                                           << qorb::exceptionText(std::current_exception());
    }
    if (outcome)
        co_return true;
    qCCritical(lcRetakePage) << "the camera was not released within" << limit.count() << "ms";
    if (!self)
        co_return false;
    if (_onScreen()) {
        // Set before the rebuild, which reads it to choose the shutting-down screen.
        _cameraTeardownBlocked = true;
        _rebuild();
    }
    _hideOverlay();
    _session->abandonCompletion();
    co_return false;
}

QCoro::Task<void> OrderStepMediaRetakePage::retryFailedCaptures()
{
    // The session's changes rebuild the page as the retry starts and ends.
    QPointer<OrderStepMediaRetakePage> self(this);
    const bool complete = co_await _session->retryFailed();
    // Completion follows only when the retry left the block complete; otherwise the page stays as
    // the session's changes have drawn it.
    if (self && complete)
        co_await handleComplete();
}

void OrderStepMediaRetakePage::handlePhotoError(std::exception_ptr error, int stepIndex)
{
    qCCritical(lcRetakePage).noquote() << "capture of step" << stepIndex << "failed:" << qorb::exceptionText(error);
    // The failure is logged and reported even when the page is hidden; only the message to the
    // user depends on visibility.
    PhotoBlockSession::reportUnhandled(error, "order_step_media_retake_page._handlePhotoError", "camera_capture_error");
    if (_onScreen())
        SnackBar::show(this, qorb::tr(QStringLiteral("Photo capture failed. Please try again.")), 3000);
}

void OrderStepMediaRetakePage::_close()
{
    Navigator *navigator = Navigator::of(this);
    // Popping removes the top page, so this must be the current one; otherwise nothing happens.
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}
