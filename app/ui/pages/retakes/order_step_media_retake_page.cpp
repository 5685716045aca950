#include "ui/pages/retakes/order_step_media_retake_page.h"

#include "flavors/flavor.h"
#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/retakes/held_call.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/modals/loading_overlay.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/order_wizard/capture/media_capture_persistence.h"
#include "ui/pages/order_wizard/capture/media_overlay.h"
#include "ui/pages/order_wizard/capture/order_step_media_page.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/view_kit.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRetakePage, "qorb.retake.page")

using namespace qorb::camera;

namespace {

const QString screenClass = QStringLiteral("OrderStepMediaRetakePage");
const QString screenName = QStringLiteral("order_step_media_retake");

QCoro::Task<void> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

void trackUnhandled(const QString &type, const QString &message, const char *context, const char *source)
{
    Json parameters = Json::object();
    parameters["error_type"] = type.toStdString();
    parameters["error_message"] = message.left(100).toStdString();
    parameters["error_context"] = context;
    parameters["source"] = source;
    activityTracker().trackEvent(QStringLiteral("unhandled_error"), parameters);
}

void trackUnhandled(const std::exception_ptr &failure, const char *context, const char *source)
{
    trackUnhandled(qorb::exceptionTypeName(failure), qorb::exceptionText(failure), context, source);
}

int positionOf(const OrderWizardDataStep &step, const QList<OrderWizardDataStep> &steps)
{
    auto ids = [](const OrderWizardDataStep &s) {
        QList<std::optional<qint64>> out;
        for (const auto &media : s.medias)
            out.append(media.lineMediaId);
        return out;
    };
    for (int i = 0; i < steps.size(); ++i) {
        if (steps[i].id == step.id && steps[i].title == step.title && ids(steps[i]) == ids(step))
            return i;
    }
    return -1;
}

QCoro::Task<bool> released(OrderStepMediaRetakePage::CameraRelease release)
{
    co_await release();
    co_return true;
}

QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

OrderStepMediaRetakePage::OrderStepMediaRetakePage(OrderWizardDataStep step, QList<OrderWizardDataStep> steps,
                                                   QWidget *parent)
    : QWidget(parent), _block(std::make_shared<Block>()), _title(new QLabel(this)), _stack(new QStackedLayout),
      _empty(new QWidget), _captureArea(new QWidget), _shutDown(new QWidget),
      _retry(OrderStepMediaPage::addRetryButton(_captureArea, QStringLiteral("retry-failed-retake-captures")))
{
    setObjectName(QStringLiteral("order-step-media-retake-page"));
    _block->step = std::move(step);
    _block->steps = std::move(steps);
    _block->position = positionOf(_block->step, _block->steps);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _title->setObjectName(QStringLiteral("order-step-media-retake-title"));
    _title->setFont(AppTheme::font(22, QFont::DemiBold));
    _title->setContentsMargins(24, 4, 24, 8);
    _title->setText(_block->step.title.value_or(QString()));
    layout->addWidget(_title);
    layout->addLayout(_stack, 1);
    _stack->addWidget(_empty);

    connect(_retry, &QPushButton::clicked, this,
            [this] { qorb::runDetached(retryFailedCaptures(), QStringLiteral("retry failed retake captures")); });
    _stack->addWidget(_captureArea);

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
    ViewKit::clickOnEnter(back);
    connect(back, &QPushButton::clicked, this, &OrderStepMediaRetakePage::_close);
    shutDownLayout->addWidget(back, 0, Qt::AlignHCenter);
    shutDownLayout->addStretch(1);
    _stack->addWidget(_shutDown);

    // Start: the items still waiting for a photo are taken; the others count as completed.
    for (const auto &media : _block->step.medias) {
        if (media.status == MediaStatus::pending)
            _captureMedias.append(media);
        else if (media.lineMediaId)
            _completedMediaIds.insert(*media.lineMediaId);
    }
    if (odoo().loggedIn().value())
        qorb::runDetached(orderStepMediaRetakeManager().reconcilePendingUploads(),
                          QStringLiteral("reconcile retake uploads"));
    activityTracker().trackScreenView(screenClass, screenName);
    _showGuide = _block->step.guideInfoHtml.has_value() || _block->step.guideInfoImage.has_value();
    _showVideo = _block->step.guideVideo.has_value();
    _rebuild();
}

OrderStepMediaRetakePage::~OrderStepMediaRetakePage()
{
    _hideOverlay();
}

QList<PhotoStep> OrderStepMediaRetakePage::photoSteps() const
{
    QList<PhotoStep> out;
    const auto &laterality = orderWizard().laterality().value();
    for (const auto &media : _captureMedias) {
        PhotoStep step;
        step.id = media.lineMediaId.value_or(0);
        step.title = media.title.value_or(QString());
        step.description = media.description.value_or(QString());
        step.overlay = mediaOverlayAddress(media, laterality, F::backendBaseUrl());
        step.overlayIsNetwork = true;
        step.inclination = int(media.inclination.value_or(0));
        step.inclinationRequired = media.inclinationRequired;
        QList<PhotoError> errors;
        for (const auto &reason : media.retakeReasons)
            errors.append(PhotoError{reason.id, reason.name, reason.description});
        step.photoErrors = errors;
        step.retakeInfo = media.retakeAdditionalInfo;
        out.append(step);
    }
    return out;
}

bool OrderStepMediaRetakePage::hasDurableLocalCompletion() const
{
    QSet<qint64> ids;
    for (const auto &media : _block->step.medias)
        if (media.lineMediaId)
            ids.insert(*media.lineMediaId);
    if (ids.isEmpty())
        return false;
    for (qint64 id : ids)
        if (!_completedMediaIds.contains(id))
            return false;
    return true;
}

void OrderStepMediaRetakePage::_rebuild()
{
    // Not a capture mode, or nothing left to photograph: only the header.
    if (!OrderStepMediaPage::isCaptureMode(_block->step.adquisitionMode) || _captureMedias.isEmpty()) {
        _screen = Screen::header;
        _stack->setCurrentWidget(_empty);
        return;
    }
    QPointer<OrderStepMediaRetakePage> self(this);
    // Here the guide's Next and the video's Initiate carry no control keys.
    if (_showGuide) {
        _screen = Screen::guide;
        OrderStepMediaPage::showGuideScreen(_stack, _guide, false, _block->step, [self] {
            if (!self)
                return;
            self->_showGuide = false;
            self->_showVideo = true;
            self->_rebuild();
        }, false);
        return;
    }
    if (_showVideo) {
        _screen = Screen::video;
        OrderStepMediaPage::showGuideScreen(_stack, _video, true, _block->step, [self] {
            if (!self)
                return;
            self->_showVideo = false;
            self->_rebuild();
        }, false);
        return;
    }
    if (_cameraTeardownBlocked) {
        _screen = Screen::shutDown;
        _stack->setCurrentWidget(_shutDown);
        return;
    }
    _screen = Screen::capture;
    _buildCamera();
    _retry->setVisible(!_failedMediaIds.isEmpty());
    _retry->setEnabled(!_isRetrying);
    _retry->raise();
    _stack->setCurrentWidget(_captureArea);
}

void OrderStepMediaRetakePage::_buildCamera()
{
    OrderStepMediaPage::embedCamera(_camera, _captureArea, _cameraOptions(),
                                    QStringLiteral("order-step-media-retake-camera"));
}

QorbCameraOptions OrderStepMediaRetakePage::_cameraOptions()
{
    QPointer<OrderStepMediaRetakePage> self(this);
    QorbCameraOptions options;
    options.steps = photoSteps();
    options.mode = OrderStepMediaPage::cameraModeOf(_block->step.adquisitionMode);
    OrderStepMediaPage::applySharedCameraOptions(options, self, _block->position, "retake");
    options.onPhotoError = [self](std::exception_ptr error, int index) {
        if (self)
            self->handlePhotoError(std::move(error), index);
    };
    return options;
}

QCoro::Task<void> OrderStepMediaRetakePage::handleStepDone(QString file, int stepIndex, qint64 mediaId,
                                                           bool isAutomatic)
{
    bool known = false;
    for (const auto &media : _block->step.medias)
        known = known || media.lineMediaId == mediaId;
    if (!known) {
        qCWarning(lcRetakePage) << "photo for media" << mediaId << "outside the step, index" << stepIndex;
        co_return;
    }
    if (_completedMediaIds.contains(mediaId))
        co_return;
    if (auto running = _inFlightCaptures.find(mediaId); running != _inFlightCaptures.end()) {
        // The new file is not used: the running processing answers for it.
        std::shared_ptr<qorb::SharedOperation<void>> operation = running->second;
        co_await operation->run(nothing);
        co_return;
    }
    _capturedFiles[mediaId] = file;
    _captureModes[mediaId] = isAutomatic;
    co_await _runProcessing(std::move(file), stepIndex, mediaId, isAutomatic);
}

QCoro::Task<void> OrderStepMediaRetakePage::_runProcessing(QString file, int stepIndex, qint64 mediaId,
                                                           bool isAutomatic)
{
    auto operation = std::make_shared<qorb::SharedOperation<void>>();
    _inFlightCaptures[mediaId] = operation;
    QPointer<OrderStepMediaRetakePage> self(this);
    std::shared_ptr<Block> block = _block;
    qorb::SharedOperation<void>::Factory start = [self, block, file, stepIndex, mediaId, isAutomatic] {
        return _processStepDone(self, block, file, stepIndex, mediaId, isAutomatic);
    };
    QCoro::Task<void> running = operation->run(std::move(start));
    co_await std::move(running);
}

QCoro::Task<void> OrderStepMediaRetakePage::_processStepDone(QPointer<OrderStepMediaRetakePage> self,
                                                             std::shared_ptr<Block> block, QString file, int stepIndex,
                                                             qint64 mediaId, bool isAutomatic)
{
    std::exception_ptr failure;
    QString copy;
    try {
        copy = co_await copyToPhotoFolder(file, mediaId);
        OrderWizardDataStepMedia *item = nullptr;
        for (auto &media : block->step.medias)
            if (media.lineMediaId == mediaId)
                item = &media;
        if (!item)
            throw std::logic_error(
                QStringLiteral("Retake media %1 is not selected for this step.").arg(mediaId).toStdString());
        item->status = MediaStatus::upload_pending;
        if (block->position >= 0)
            block->steps[block->position] = block->step;
        // Only this photo's status is stored: the page's copy of the others may be older
        // than what their upload outcomes stored.
        co_await retakeManager().persistRetakePhoto(block->step, mediaId, MediaStatus::upload_pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (self) {
            self->_completedMediaIds.insert(mediaId);
            self->_failedMediaIds.remove(mediaId);
            self->_inFlightCaptures.erase(mediaId);
            if (self->_onScreen())
                self->_rebuild();
        }
        qorb::runDetached(_enqueueRetakeMedia(mediaId, copy,
                                              isAutomatic ? QStringLiteral("automatic") : QStringLiteral("manual")),
                          QStringLiteral("queue retake photo"));
        co_return;
    }
    qCCritical(lcRetakePage).noquote() << "keeping the retaken photo of media" << mediaId << "(step" << stepIndex
                                       << ") failed:" << qorb::exceptionText(failure);
    trackUnhandled(failure, "order_step_media_retake_page._handleStepDone", "retake_media_processing");
    const bool completed = self && self->_completedMediaIds.contains(mediaId);
    if (!completed) {
        for (auto &media : block->step.medias)
            if (media.lineMediaId == mediaId)
                media.status = MediaStatus::pending;
        if (block->position >= 0)
            block->steps[block->position] = block->step;
    }
    if (!self)
        co_return;
    self->_failedMediaIds.insert(mediaId);
    self->_inFlightCaptures.erase(mediaId);
    if (self->_onScreen())
        self->_rebuild();
}

QCoro::Task<void> OrderStepMediaRetakePage::_enqueueRetakeMedia(qint64 mediaId, QString copy, QString captureMode)
{
    // A refusal leaves the item upload_pending in the retake draft: the next retake
    // reconciliation queues it from the photo folder.
    try {
        const bool queued = co_await orderStepMediaRetakeManager().queuedUpload(mediaId, copy, captureMode);
        qCInfo(lcRetakePage) << "retake upload of media" << mediaId << (queued ? "queued" : "not queued");
    } catch (...) {
        qCWarning(lcRetakePage).noquote() << "queueing the retake upload of media" << mediaId
                                          << "failed:" << qorb::exceptionText(std::current_exception());
    }
}

bool OrderStepMediaRetakePage::_onScreen() const
{
    return isVisible();
}

void OrderStepMediaRetakePage::_hideOverlay()
{
    if (std::exchange(_overlayShown, false))
        LoadingOverlay::hide();
}

QCoro::Task<void> OrderStepMediaRetakePage::handleComplete()
{
    if (_isCompleting)
        co_return;
    _isCompleting = true;
    if (_onScreen()) {
        LoadingOverlay::show(this);
        _overlayShown = true;
    }
    QPointer<OrderStepMediaRetakePage> self(this);
    std::exception_ptr failure;
    try {
        co_await _completeBlock();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    qCCritical(lcRetakePage).noquote() << "completing the retake block failed:" << qorb::exceptionText(failure);
    trackUnhandled(failure, "order_step_media_retake_page._handleComplete", "retake_completion");
    if (self) {
        self->_isCompleting = false;
        self->_hideOverlay();
    }
}

QCoro::Task<void> OrderStepMediaRetakePage::_completeBlock()
{
    QPointer<OrderStepMediaRetakePage> self(this);
    // Every running processing ends first, so that no photo is half stored.
    while (!_inFlightCaptures.empty()) {
        std::shared_ptr<qorb::SharedOperation<void>> operation = _inFlightCaptures.begin()->second;
        const qint64 id = _inFlightCaptures.begin()->first;
        co_await operation->run(nothing);
        if (!self)
            co_return;
        if (auto found = _inFlightCaptures.find(id); found != _inFlightCaptures.end() && found->second == operation)
            _inFlightCaptures.erase(found);
    }
    if (!hasDurableLocalCompletion()) {
        _isCompleting = false;
        _hideOverlay();
        _rebuild();
        co_return;
    }
    const int position = _block->position;
    co_await sleepFor(kCompletionPause);
    if (!self || !_onScreen()) {
        // A page that is gone hid its overlay when it went.
        if (self)
            _hideOverlay();
        qCCritical(lcRetakePage) << "the retake page left the screen before block" << position << "was done";
        trackUnhandled(QStringLiteral("NavigationAborted"), QStringLiteral("Widget unmounted before retake block navigation"),
                       "order_step_media_retake_page._handleComplete", "retake_block_transition");
        co_return;
    }
    const bool cameraReleased = co_await _awaitCameraTeardownBeforeLeaving();
    if (!self || !cameraReleased)
        co_return;
    _hideOverlay();
    if (!_onScreen())
        co_return;
    const int total = int(_block->steps.size());
    Json parameters = Json::object();
    parameters["step_index"] = position;
    parameters["total_steps"] = total;
    const auto &order = orderManager().currentOrder().value();
    parameters["order_id"] = order ? order->id : -1;
    parameters["serial_number"] = order ? order->serialNumber.toStdString() : std::string();
    if (position + 1 < total) {
        activityTracker().trackEvent(QStringLiteral("retake_step_completed"), parameters);
        // The next block gets a page of its own in place of this one.
        const QList<OrderWizardDataStep> steps = _block->steps;
        Navigator *navigator = Navigator::of(this);
        if (navigator && navigator->currentPage() == this)
            PageLinks::replaceWithOrderStepMediaRetake(this, steps[position + 1], steps);
        co_return;
    }
    parameters["all_steps_done"] = 1;
    activityTracker().trackEvent(QStringLiteral("retake_step_completed"), parameters);
    _close();
}

QCoro::Task<bool> OrderStepMediaRetakePage::_awaitCameraTeardownBeforeLeaving()
{
    QPointer<OrderStepMediaRetakePage> self(this);
    const std::chrono::milliseconds limit = cameraReleaseLimit;
    CameraRelease release = _cameraRelease;
    if (!release) {
        if (!_camera)
            co_return true;
        QPointer<QorbCamera> camera = _camera;
        release = [camera]() -> QCoro::Task<void> { return camera ? camera->disposeCameraOwner() : nothing(); };
    }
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
        _cameraTeardownBlocked = true;
        _rebuild();
    }
    _hideOverlay();
    _isCompleting = false;
    co_return false;
}

QCoro::Task<void> OrderStepMediaRetakePage::retryFailedCaptures()
{
    if (_isRetrying || _failedMediaIds.isEmpty())
        co_return;
    _isRetrying = true;
    _rebuild();
    QPointer<OrderStepMediaRetakePage> self(this);
    std::exception_ptr failure;
    try {
        // Every captured photo not yet stored, in the step's order, one after the other.
        const auto &medias = _block->step.medias;
        for (int index = 0; index < medias.size(); ++index) {
            if (!self)
                co_return;
            const auto id = medias[index].lineMediaId;
            if (!id || !_capturedFiles.contains(*id) || _completedMediaIds.contains(*id)
                || _inFlightCaptures.count(*id))
                continue;
            co_await _runProcessing(_capturedFiles[*id], index, *id, _captureModes.value(*id, false));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _isRetrying = false;
    _rebuild();
    if (failure)
        std::rethrow_exception(failure);
    if (hasDurableLocalCompletion())
        co_await handleComplete();
}

void OrderStepMediaRetakePage::handlePhotoError(std::exception_ptr error, int stepIndex)
{
    qCCritical(lcRetakePage).noquote() << "capture of step" << stepIndex << "failed:" << qorb::exceptionText(error);
    trackUnhandled(error, "order_step_media_retake_page._handlePhotoError", "camera_capture_error");
    if (_onScreen())
        SnackBar::show(this, qorb::tr(QStringLiteral("Photo capture failed. Please try again.")), 3000);
}

void OrderStepMediaRetakePage::_close()
{
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}
