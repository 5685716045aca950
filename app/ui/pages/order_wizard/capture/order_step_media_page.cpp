#include "ui/pages/order_wizard/capture/order_step_media_page.h"

#include "flavors/flavor.h"
#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "qorb_camera/src/view/qorb_camera.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"
#include "ui/pages/order_wizard/capture/media_overlay.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/view_kit.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcStepMedia, "qorb.wizard.capture.page")

using namespace qorb::camera;

namespace {

constexpr char32_t circleExclamation = 0xF06A;
constexpr char32_t cameraIcon = 0xF030;
constexpr char32_t rotateRight = 0xF2F9;

const QString screenClass = QStringLiteral("OrderStepMediaPage");
const QString screenName = QStringLiteral("order_step_media");

QCoro::Task<void> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}

} // namespace

OrderStepMediaPage::OrderStepMediaPage(OrderWizardDataStep step, QList<OrderWizardDataStep> steps, QWidget *parent)
    : QWidget(parent),
      _session(new PhotoBlockSession(PhotoBlockSession::Road::order, std::move(step), std::move(steps), this)),
      _title(new QLabel(this)), _stack(new QStackedLayout),
      _spinner(new QWidget), _modeError(new QWidget), _captureArea(new QWidget),
      _retry(addRetryButton(_captureArea, QStringLiteral("order-step-media-retry-failed-captures")))
{
    setObjectName(QStringLiteral("order-step-media-page"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _title->setObjectName(QStringLiteral("order-step-media-title"));
    _title->setFont(AppTheme::font(22, QFont::DemiBold));
    _title->setContentsMargins(24, 4, 24, 8);
    layout->addWidget(_title);
    layout->addLayout(_stack, 1);

    auto *spinnerLayout = new QVBoxLayout(_spinner);
    spinnerLayout->addWidget(new ProgressSpinner(40), 0, Qt::AlignCenter);
    _stack->addWidget(_spinner);

    auto *errorLayout = new QVBoxLayout(_modeError);
    errorLayout->addStretch(1);
    errorLayout->addWidget(ViewKit::glyph(circleExclamation, 48, AppTheme::tokens().error), 0, Qt::AlignHCenter);
    errorLayout->addWidget(ViewKit::messageWithBack(this,
        qorb::tr(QStringLiteral("Unable to determine the capture mode for this step. Please go back and try again. If "
                                "the problem persists, restart the application.")),
        QStringLiteral("order-step-media-mode")));
    errorLayout->addStretch(1);
    if (auto *text = _modeError->findChild<QLabel *>(QStringLiteral("order-step-media-modeMessageText"))) {
        text->setWordWrap(true);
        text->setMaximumWidth(720);
    }
    _stack->addWidget(_modeError);

    connect(_retry, &QPushButton::clicked, this,
            [this] { qorb::runDetached(retryFailedCaptures(), QStringLiteral("retry failed captures")); });
    _stack->addWidget(_captureArea);

    activityTracker().trackScreenView(screenClass, screenName);
    _startBlock();
}

OrderStepMediaPage::~OrderStepMediaPage() = default;

CameraResolutionPreset OrderStepMediaPage::cameraResolution(const QString &setting)
{
    const QString s = setting.toLower();
    if (s == QLatin1String("ultrahigh"))
        return CameraResolutionPreset::ultraHigh;
    if (s == QLatin1String("veryhigh"))
        return CameraResolutionPreset::veryHigh;
    if (s == QLatin1String("high"))
        return CameraResolutionPreset::high;
    if (s == QLatin1String("medium"))
        return CameraResolutionPreset::medium;
    if (s == QLatin1String("low"))
        return CameraResolutionPreset::low;
    return CameraResolutionPreset::max;
}

bool OrderStepMediaPage::isCaptureMode(const std::optional<QString> &mode)
{
    return PhotoBlockSession::isCaptureMode(mode);
}

CameraMode OrderStepMediaPage::cameraModeOf(const std::optional<QString> &mode)
{
    if (mode == QLatin1String("camera_auto"))
        return CameraMode::automatic;
    if (mode == QLatin1String("camera_manual"))
        return CameraMode::manual;
    return CameraMode::selectable;
}

CameraMode OrderStepMediaPage::cameraMode() const
{
    return cameraModeOf(activeStep().adquisitionMode);
}

QCoro::Task<void> OrderStepMediaPage::_noTask()
{
    co_return;
}

void OrderStepMediaPage::_reportInitializationOutcome(CameraInitializationOutcome outcome, qint64 elapsed,
                                                      int blockIndex, const char *phase)
{
    static const char *names[] = {"ready", "failed", "timedOut"};
    Json parameters = Json::object();
    parameters["outcome"] = names[int(outcome)];
    parameters["elapsed_ms"] = elapsed;
    parameters["platform"] = "windows";
    parameters["block_index"] = blockIndex;
    parameters["phase"] = phase;
    activityTracker().trackEvent(QStringLiteral("camera_initialization_outcome"), parameters);
}

void OrderStepMediaPage::embedCamera(QPointer<QorbCamera> &camera, QWidget *area, QorbCameraOptions options,
                                     const QString &objectName)
{
    if (camera) {
        camera->updateOptions(std::move(options));
        return;
    }
    camera = new QorbCamera(std::move(options), area);
    camera->setObjectName(objectName);
    auto *layout = static_cast<QVBoxLayout *>(area->layout());
    // Above the stretch and the Retry button.
    layout->insertWidget(0, camera, 100);
    camera->show();
}

QPushButton *OrderStepMediaPage::addRetryButton(QWidget *area, const QString &objectName)
{
    auto *captureLayout = new QVBoxLayout(area);
    captureLayout->setContentsMargins(0, 0, 0, 16);
    auto *retry = new QPushButton;
    retry->setObjectName(objectName);
    AppTheme::setTextWithIcon(retry, rotateRight, qorb::tr(QStringLiteral("Retry")), AppTheme::tokens().onBrand);
    retry->setAccessibleName(qorb::tr(QStringLiteral("Retry")));
    AppTheme::setRole(retry, "primary");
    retry->setMinimumSize(180, 44);
    ViewKit::clickOnEnter(retry);
    captureLayout->addStretch(1);
    captureLayout->addWidget(retry, 0, Qt::AlignHCenter);
    retry->hide();
    return retry;
}

void OrderStepMediaPage::showGuideScreen(QStackedLayout *stack, QPointer<QWidget> &screen, bool video,
                                         const OrderWizardDataStep &block, std::function<void()> done, bool keyed)
{
    if (!screen) {
        if (video)
            screen = new CaptureVideoScreen(block, std::move(done), keyed);
        else
            screen = new CaptureGuideScreen(block, std::move(done), keyed);
        stack->addWidget(screen);
    }
    stack->setCurrentWidget(screen);
}

void OrderStepMediaPage::_applyCameraSettings(QorbCameraOptions &options)
{
    options.resolutionPreset = cameraResolution(firebase().cameraResolution().value());
    options.inclinationText = qorb::tr(QStringLiteral("Please, fix the inclination!"));
    // The import labels are passed as they stand.
    options.importPresentation = ImportPresentation{QStringLiteral("Select photo"), QStringLiteral("Replace photo"),
                                                    QStringLiteral("Confirm photo"), QStringLiteral("Processing photo")};
    options.postureStream = nullptr;
    options.orientationText = tabletCameraOrientationMessage();
    options.cancelLabel = qorb::tr(QStringLiteral("Cancel"));
    options.postureUnavailableText = tabletCameraPostureUnavailableMessage();
}

QList<PhotoStep> OrderStepMediaPage::photoSteps() const
{
    QList<PhotoStep> out;
    const auto &laterality = orderWizard().laterality().value();
    for (const auto &media : activeStep().medias) {
        PhotoStep step;
        step.id = media.lineMediaId.value_or(0);
        step.title = media.title.value_or(QString());
        step.description = media.description.value_or(QString());
        step.overlay = mediaOverlayAddress(media, laterality, F::backendBaseUrl());
        step.overlayIsNetwork = true;
        step.inclination = int(media.inclination.value_or(0));
        step.inclinationRequired = media.inclinationRequired;
        out.append(step);
    }
    return out;
}

void OrderStepMediaPage::_startBlock()
{
    _acquisitionMode = activeStep().adquisitionMode;
    _modeReady = isCaptureMode(_acquisitionMode);
    _modeUnavailable = false;
    _deadEndTracked = false;
    for (QPointer<QWidget> *screen : {&_guide, &_video}) {
        if (*screen) {
            _stack->removeWidget(*screen);
            (*screen)->hide();
            (*screen)->deleteLater();
        }
        *screen = nullptr;
    }
    if (_camera) {
        _camera->hide();
        _camera->deleteLater();
        _camera = nullptr;
    }
    if (_modeReady)
        _configureGuideScreens();
    else
        qorb::runDetached(_validateAdquisitionModeWithRetry(this, activeStepIndex()), QStringLiteral("capture mode"));
    _rebuild();
}

void OrderStepMediaPage::_configureGuideScreens()
{
    _session->startGuides();
    _rebuild();
}

QCoro::Task<void> OrderStepMediaPage::_validateAdquisitionModeWithRetry(QPointer<OrderStepMediaPage> self,
                                                                        int blockIndex)
{
    const std::optional<qint64> blockId = self->activeStep().id;
    for (int attempt = 1; attempt <= kModeReads; ++attempt) {
        co_await sleepFor(kModeReadInterval);
        if (!self || self->activeStepIndex() != blockIndex)
            co_return;
        std::optional<OrderWizardData> record;
        try {
            const auto &database = orderWizard().database();
            const auto &draft = orderWizard().draft();
            if (database && database->isOpen() && draft)
                record = orderWizardDatas(*database).get(draft->localId);
        } catch (const std::exception &e) {
            qCWarning(lcStepMedia) << "reading the draft for the capture mode failed" << e.what();
        }
        if (record) {
            for (const auto &step : record->steps) {
                if (step.id != blockId)
                    continue;
                if (isCaptureMode(step.adquisitionMode)) {
                    self->_acquisitionMode = step.adquisitionMode;
                    self->_modeReady = true;
                    self->_configureGuideScreens();
                    co_return;
                }
                break;
            }
        }
    }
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

void OrderStepMediaPage::_rebuild()
{
    const bool ready = _modeReady && !_modeUnavailable;
    _title->setVisible(ready);
    if (ready && _title->text() != activeStep().title.value_or(QString())) {
        _title->setText(activeStep().title.value_or(QString()));
        ViewKit::slideIn(_title, QPoint(0, 24), 1200);
    }
    if (!_modeReady && !_modeUnavailable) {
        _screen = Screen::determiningMode;
        _stack->setCurrentWidget(_spinner);
        return;
    }
    if (_modeUnavailable) {
        _screen = Screen::modeUnavailable;
        _stack->setCurrentWidget(_modeError);
        return;
    }
    QPointer<OrderStepMediaPage> self(this);
    if (_session->phase() == PhotoBlockSession::Phase::guide) {
        _screen = Screen::guide;
        showGuideScreen(_stack, _guide, false, activeStep(), [self] {
            if (!self)
                return;
            self->_session->guideDone();
            self->_rebuild();
        });
        return;
    }
    if (_session->phase() == PhotoBlockSession::Phase::video) {
        _screen = Screen::video;
        showGuideScreen(_stack, _video, true, activeStep(), [self] {
            if (!self)
                return;
            self->_session->videoDone();
            self->_rebuild();
        });
        return;
    }
    _screen = Screen::capture;
    _buildCamera();
    _retry->setVisible(!_session->failedMediaIds().isEmpty());
    _retry->setEnabled(!_session->isRetrying());
    _retry->raise();
    _stack->setCurrentWidget(_captureArea);
}

void OrderStepMediaPage::_buildCamera()
{
    embedCamera(_camera, _captureArea, _cameraOptions(), QStringLiteral("order-step-media-camera"));
}

QorbCameraOptions OrderStepMediaPage::_cameraOptions()
{
    QPointer<OrderStepMediaPage> self(this);
    QorbCameraOptions options;
    options.steps = photoSteps();
    options.mode = cameraMode();
    applySharedCameraOptions(options, self, activeStepIndex(), "camera_initialization");
    options.cameraAccessErrorBuilder = [self](std::function<void()> retry) -> QWidget * {
        return self ? self->_buildCameraAccessError(std::move(retry)) : new QWidget;
    };
    return options;
}

void OrderStepMediaPage::showCameraError(QWidget *context, CameraError error)
{
    QString title, text;
    switch (error.kind) {
    case CameraErrorKind::cameraNotFound:
        title = qorb::tr(QStringLiteral("Camera not found"));
        text = qorb::tr(QStringLiteral("This device has not available camera"));
        break;
    case CameraErrorKind::tiltUnavailable:
        title = qorb::tr(QStringLiteral("Tilt control not available"));
        text = qorb::tr(QStringLiteral("This device has not necessary sensor to control tilt"));
        break;
    default:
        title = qorb::tr(QStringLiteral("Automatic mode not available"));
        text = qorb::tr(QStringLiteral("This device has not necessary sensor to control automatic process"));
        break;
    }
    auto *alert = new WizardAlert(title, text, {});
    alert->setObjectName(QStringLiteral("order-step-media-camera-error"));
    qorb::runDetached(openDialog<QVariant>(context, alert, {.isDismissible = true}), QStringLiteral("camera error"));
}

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
    if (completion != PhotoBlockSession::Completion::ready) {
        LoadingOverlay::hide();
        if (completion == PhotoBlockSession::Completion::notReady && !_session->failedMediaIds().isEmpty()
            && _onScreen())
            _rebuild();
        co_return;
    }
    const int blockIndex = activeStepIndex();
    co_await sleepFor(kCompletionPause);
    LoadingOverlay::hide();
    if (!self || !_onScreen()) {
        PhotoBlockSession::reportAborted(PhotoBlockSession::Road::order, blockIndex);
        co_return;
    }
    if (_session->leaveBlock() == PhotoBlockSession::Route::nextBlock) {
        _startBlock();
        activityTracker().trackScreenView(screenClass, screenName);
        co_return;
    }
    _close();
}

QCoro::Task<void> OrderStepMediaPage::retryFailedCaptures()
{
    if (_session->isRetrying())
        co_return;
    _retry->setEnabled(false);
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
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}
