/*
 * Shows the parts of a capture page in one place: a title above a stack holding the capture area,
 * the guide and video screens, and the screens a page adds. Guide, video and camera are built when
 * first needed and reused until dropBlock, so a page has to call that before it shows another
 * block. The state comes from the session passed to each call, and the guide callbacks keep only a
 * guarded pointer to it. The static functions turn block data and settings into the camera
 * component's types.
 */
#include "ui/pages/order_wizard/capture/photo_capture_view.h"

#include "flavors/flavor.h"
#include "logic/activity_tracker.h"
#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"
#include "ui/pages/order_wizard/capture/media_overlay.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace qorb::camera;

namespace {

constexpr char32_t rotateRight = 0xF2F9;

} // namespace

// Both labels derive their object names from the camera's: "order-step-media-camera" gives
// "order-step-media-camera-saving" and "order-step-media-camera-not-saved". Changing the camera
// name therefore renames them too.
PhotoCaptureView::PhotoCaptureView(Names names, QWidget *parent)
    : QWidget(parent), _cameraName(std::move(names.camera)), _title(new QLabel(this)), _stack(new QStackedLayout),
      _captureArea(new QWidget), _saving(new QLabel), _notSaved(new QLabel), _retry(new QPushButton)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _title->setObjectName(names.title);
    _title->setFont(AppTheme::font(22, QFont::DemiBold));
    _title->setContentsMargins(24, 4, 24, 8);
    layout->addWidget(_title);
    layout->addLayout(_stack, 1);

    // The Retry, centred at the bottom of the capture area (hidden).
    auto *captureLayout = new QVBoxLayout(_captureArea);
    captureLayout->setContentsMargins(0, 0, 0, 16);
    _retry->setObjectName(names.retry);
    // Runs once now and again at each language change. The button is the context of that
    // connection, so the lambda is not called after the button is destroyed.
    const auto nameRetry = [retry = _retry] {
        AppTheme::setTextWithIcon(retry, rotateRight, qorb::tr(QStringLiteral("Retry")), AppTheme::tokens().onBrand);
        retry->setAccessibleName(qorb::tr(QStringLiteral("Retry")));
    };
    nameRetry();
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, _retry, nameRetry);
    AppTheme::setRole(_retry, "primary");
    _retry->setMinimumSize(180, 44);
    // Takes up the free height, which keeps the labels and the button at the bottom. showCapture
    // later puts the camera in front of it, at index 0.
    captureLayout->addStretch(1);
    // What a confirmed photo's copy into the photo folder has reached (hidden).
    _saving->setObjectName(_cameraName + QStringLiteral("-saving"));
    _saving->setFont(AppTheme::font(16, QFont::Medium));
    _saving->setAlignment(Qt::AlignCenter);
    _saving->hide();
    captureLayout->addWidget(_saving, 0, Qt::AlignHCenter);
    // Which photos were not saved and why, above the Retry (hidden).
    _notSaved->setObjectName(_cameraName + QStringLiteral("-not-saved"));
    _notSaved->setFont(AppTheme::font(15, QFont::Medium));
    AppTheme::setRole(_notSaved, "error");
    _notSaved->setAlignment(Qt::AlignCenter);
    _notSaved->setWordWrap(true);
    // With a Minimum vertical policy the size hint is the least height, so the camera's large
    // stretch factor cannot squeeze a message of several lines.
    _notSaved->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    _notSaved->setContentsMargins(24, 0, 24, 8);
    _notSaved->hide();
    captureLayout->addWidget(_notSaved);
    captureLayout->addWidget(_retry, 0, Qt::AlignHCenter);
    _retry->hide();
    // The first widget added to a stacked layout becomes the current one, so the capture area is
    // up until another screen is chosen.
    _stack->addWidget(_captureArea);
}

// Screens added here are not touched by dropBlock and stay in the stack from block to block.
void PhotoCaptureView::addScreen(QWidget *screen)
{
    _stack->addWidget(screen);
}

void PhotoCaptureView::showScreen(QWidget *screen)
{
    _stack->setCurrentWidget(screen);
}

// Returns false and changes nothing in the capture phase; otherwise it shows the guide or video
// screen and returns true. `moved` and `keyed` are used only when the screen is built. Later calls
// for the same screen ignore them, so `moved` has to remain callable for as long as the screen
// exists.
bool PhotoCaptureView::showGuidePhase(PhotoBlockSession *session, bool keyed, std::function<void()> moved)
{
    const PhotoBlockSession::Phase phase = session->phase();
    if (phase == PhotoBlockSession::Phase::capture)
        return false;
    const bool video = phase == PhotoBlockSession::Phase::video;
    // A reference to the member, so that the assignment below stores the new screen in the view
    // for the next call.
    QPointer<QWidget> &screen = video ? _video : _guide;
    if (!screen) {
        QPointer<PhotoBlockSession> alive(session);
        QPointer<PhotoCaptureView> view(this);
        // The session moves on first and `moved` is called after it, because the rebuild behind
        // `moved` reads the new phase. If the session is gone, the press does nothing.
        auto done = [alive, view, video, moved = std::move(moved)] {
            if (!alive)
                return;
            if (video)
                alive->videoDone();
            else
                alive->guideDone();
            // Copied first: the screen holding this function may be gone once `moved` returns.
            const QPointer<PhotoCaptureView> shownIn = view;
            const bool fromGuide = !video;
            moved();
            if (!shownIn)
                return;
            // What comes up where the pressed button was takes presses once it has been seen:
            // the capture screen, or Initiate after the guide's Next.
            QWidget *shown = shownIn->_stack->currentWidget();
            if (shown == shownIn->_captureArea)
                StepPressGate::holdPresses(shown);
            // Example: after the guide's Next, `moved` may have built the video screen and made it
            // current, so `shown` equals `next` and it is told about the press. If there is no
            // video screen, `next` is null and this is skipped.
            auto *next = qobject_cast<CaptureVideoScreen *>(shownIn->_video.data());
            if (fromGuide && next && shown == next)
                next->shownByPress();
        };
        if (video)
            screen = new CaptureVideoScreen(session->activeBlock(), std::move(done), keyed);
        else
            screen = new CaptureGuideScreen(session->activeBlock(), std::move(done), keyed);
        _stack->addWidget(screen);
    }
    _stack->setCurrentWidget(screen);
    return true;
}

// Builds the camera on the first call for a block and only hands it new options afterwards, so a
// rebuild keeps the running component. The caller has to repeat the call when the set of failed
// photos changes, because the message and the button are worked out only here.
void PhotoCaptureView::showCapture(QorbCameraOptions options, const PhotoBlockSession &session)
{
    const bool failed = !session.failedMediaIds().isEmpty();
    if (_camera) {
        _camera->updateOptions(std::move(options));
    } else {
        _camera = new QorbCamera(std::move(options), _captureArea);
        _camera->setObjectName(_cameraName);
        // Above the stretch and the Retry button.
        static_cast<QVBoxLayout *>(_captureArea->layout())->insertWidget(0, _camera, 100);
        _camera->show();
    }
    // The label depends on the message text and the button on the failed ids. A failed id that
    // matches no capture item therefore still gives a Retry, but no text.
    const QString notSaved = failed ? notSavedMessage(session) : QString();
    _notSaved->setText(notSaved);
    _notSaved->setAccessibleName(notSaved);
    _notSaved->setVisible(!notSaved.isEmpty());
    _retry->setVisible(failed);
    // Follows the session and not the button's earlier state, so this also enables a button that
    // the page disabled for a finished retry.
    _retry->setEnabled(!session.isRetrying());
    _retry->raise();
    _stack->setCurrentWidget(_captureArea);
}

// No value hides the label, a negative one shows the text without a number, and 40 gives "Saving
// photo… 40 %".
void PhotoCaptureView::showSaving(std::optional<int> percent)
{
    if (!percent) {
        _saving->hide();
        return;
    }
    _saving->setText(*percent < 0 ? qorb::tr(QStringLiteral("Saving photo…"))
                                  : qorb::tr(QStringLiteral("Saving photo… {percent} %"),
                                             {{QStringLiteral("percent"), QString::number(*percent)}}));
    _saving->setAccessibleName(_saving->text());
    _saving->show();
}

// Removes the widgets that belong to one block. deleteLater keeps them alive until control is back
// in the event loop, so a handler of theirs that is still running can finish. The pointers are
// cleared at once, which makes the next showGuidePhase or showCapture build new widgets.
void PhotoCaptureView::dropBlock()
{
    for (QPointer<QWidget> *screen : {&_guide, &_video}) {
        if (*screen) {
            // Taking a widget out of the layout neither hides it nor changes its parent, so it is
            // hidden as well until it is deleted.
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
}

// Gives one line per failed photo, in the order of the capture items. Items without an id are
// passed over, and the result is empty when no item matches a failed id.
QString PhotoCaptureView::notSavedMessage(const PhotoBlockSession &session)
{
    const QSet<qint64> failed = session.failedMediaIds();
    QStringList lines;
    for (const auto &media : session.captureItems()) {
        if (!media.lineMediaId || !failed.contains(*media.lineMediaId))
            continue;
        // A missing or empty item title falls back to the block's: "" in a block titled "Front" is
        // reported as "Front".
        const QString title = media.title.value_or(QString()).isEmpty() ? session.activeBlock().title.value_or(QString())
                                                                         : *media.title;
        const QHash<QString, QString> photo{{QStringLiteral("photo"), title}};
        // There is no default case, so a new kind of failure adds no line until it gets a case
        // here.
        switch (session.failureOf(*media.lineMediaId)) {
        case PhotoCopyFailure::noRoom:
            lines << qorb::tr(QStringLiteral("The photo \"{photo}\" was not saved: there is no room left on the disk. "
                                             "Make room, then press Retry."), photo);
            break;
        case PhotoCopyFailure::sourceChanged:
            lines << qorb::tr(QStringLiteral("The photo \"{photo}\" was not saved: its file changed while it was read. "
                                             "Press Retry to save it again."), photo);
            break;
        case PhotoCopyFailure::other:
            lines << qorb::tr(QStringLiteral("The photo \"{photo}\" was not saved. Press Retry to save it again."), photo);
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Makes one camera step per capture item, in the same order. The failed ids are read once before
// the loop, so all steps reflect the same moment.
QList<PhotoStep> PhotoCaptureView::photoSteps(const PhotoBlockSession &session)
{
    QList<PhotoStep> out;
    const auto &laterality = orderWizard().laterality().value();
    const bool retake = session.road() == PhotoBlockSession::Road::retake;
    const QSet<qint64> failed = session.failedMediaIds();
    for (const auto &media : session.captureItems()) {
        PhotoStep step;
        // An item without an id gets 0 here, and is not marked as not kept below.
        step.id = media.lineMediaId.value_or(0);
        step.title = media.title.value_or(QString());
        step.description = media.description.value_or(QString());
        step.overlay = mediaOverlayAddress(media, laterality, F::backendBaseUrl());
        step.overlayIsNetwork = true;
        // A missing inclination also becomes 0, so whether the angle matters has to be read from
        // inclinationRequired.
        step.inclination = int(media.inclination.value_or(0));
        step.inclinationRequired = media.inclinationRequired;
        step.notKept = media.lineMediaId && failed.contains(*media.lineMediaId);
        // Only a retake fills in the reasons and the additional information; for an order both
        // keep the defaults of PhotoStep.
        if (retake) {
            QList<PhotoError> errors;
            for (const auto &reason : media.retakeReasons)
                errors.append(PhotoError{reason.id, reason.name, reason.description});
            step.photoErrors = errors;
            step.retakeInfo = media.retakeAdditionalInfo;
        }
        out.append(step);
    }
    return out;
}

// Ignores case, so "VeryHigh" and "veryhigh" are the same. Empty or unknown text selects the
// maximum, which means that a mistyped setting raises the resolution instead of lowering it.
CameraResolutionPreset PhotoCaptureView::cameraResolution(const QString &setting)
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

// Unlike the resolution, the mode is compared with case. An absent mode equals neither text, so it
// ends as selectable, as does "Camera_Auto".
CameraMode PhotoCaptureView::cameraModeOf(const std::optional<QString> &mode)
{
    if (mode == QLatin1String("camera_auto"))
        return CameraMode::automatic;
    if (mode == QLatin1String("camera_manual"))
        return CameraMode::manual;
    return CameraMode::selectable;
}

QCoro::Task<void> PhotoCaptureView::_noTask()
{
    co_return;
}

void PhotoCaptureView::_reportInitializationOutcome(CameraInitializationOutcome outcome, qint64 elapsed,
                                                    int blockIndex, const char *phase)
{
    // Indexed by the numeric value of the outcome, so the order has to match the enumeration. A
    // new outcome needs a name here, otherwise the index would run past the end.
    static const char *names[] = {"ready", "failed", "timedOut"};
    Json parameters = Json::object();
    parameters["outcome"] = names[int(outcome)];
    parameters["elapsed_ms"] = elapsed;
    parameters["platform"] = "windows";
    parameters["block_index"] = blockIndex;
    parameters["phase"] = phase;
    activityTracker().trackEvent(QStringLiteral("camera_initialization_outcome"), parameters);
}

// Reads the resolution setting and the translated texts at the time of the call, so a later change
// reaches the camera only when new options are built.
void PhotoCaptureView::_applyCameraSettings(QorbCameraOptions &options)
{
    options.resolutionPreset = cameraResolution(firebase().cameraResolution().value());
    options.inclinationText = qorb::tr(QStringLiteral("Please, fix the inclination!"));
    // The import screen looks its labels up each time it shows them.
    options.importPresentation = ImportPresentation{};
    options.postureStream = nullptr;
    options.orientationText = tabletCameraOrientationMessage();
    options.cancelLabel = qorb::tr(QStringLiteral("Cancel"));
    options.postureUnavailableText = tabletCameraPostureUnavailableMessage();
}

void PhotoCaptureView::showCameraError(QWidget *context, CameraError error)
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
    // Error kinds other than the two above are all shown as a missing automatic mode, so a new
    // kind needs its own case to get a fitting text.
    default:
        title = qorb::tr(QStringLiteral("Automatic mode not available"));
        text = qorb::tr(QStringLiteral("This device has not necessary sensor to control automatic process"));
        break;
    }
    auto *alert = new WizardAlert(title, text, {});
    alert->setObjectName(QStringLiteral("order-step-media-camera-error"));
    // Started detached, so this function returns while the alert is still open and the caller
    // cannot wait for the answer.
    qorb::runDetached(openDialog<QVariant>(context, alert, {.isDismissible = true}), QStringLiteral("camera error"));
}
