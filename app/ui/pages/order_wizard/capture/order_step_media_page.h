#pragma once

#include "logic/capture/photo_block_session.h"
#include "logic/drafts/order_wizard_data.h"
#include "qorb_camera/src/model/photo_step.h"
#include "qorb_camera/src/view/qorb_camera.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

// The page on which the photos of the order wizard's capture steps are supplied. Each
// step handed to it is a block: its guide screens, then the camera component with one
// photo step per capture item. The block session keeps every delivered photo; once every
// photo of a block is safely stored the page moves to the next block, and closes after
// the last.
class OrderStepMediaPage : public QWidget {
    Q_OBJECT
public:
    enum class Screen { determiningMode, modeUnavailable, guide, video, capture };

    OrderStepMediaPage(OrderWizardDataStep step, QList<OrderWizardDataStep> steps, QWidget *parent = nullptr);
    ~OrderStepMediaPage() override;

    static constexpr int kModeReads = 3;
    static constexpr std::chrono::milliseconds kModeReadInterval{300};
    static constexpr std::chrono::milliseconds kCompletionPause{500};

    Screen screen() const { return _screen; }
    int activeStepIndex() const { return _session->activeIndex(); }
    const OrderWizardDataStep &activeStep() const { return _session->activeBlock(); }
    std::optional<QString> acquisitionMode() const { return _acquisitionMode; }
    QSet<qint64> failedMediaIds() const { return _session->failedMediaIds(); }
    qorb::camera::QorbCamera *camera() const { return _camera; }
    // What the camera component is given for the active block.
    QList<qorb::camera::PhotoStep> photoSteps() const;
    qorb::camera::CameraMode cameraMode() const;
    static qorb::camera::CameraResolutionPreset cameraResolution(const QString &setting);
    // "camera_auto", "camera_manual" and "camera_both" are capture modes.
    static bool isCaptureMode(const std::optional<QString> &mode);
    static qorb::camera::CameraMode cameraModeOf(const std::optional<QString> &mode);
    // What both photo pages give the camera alike: the callbacks into the page (its
    // handleStepDone and handleComplete), the camera-error dialogs, the start-up outcome
    // event, resolution, texts and import labels.
    template<typename Page>
    static void applySharedCameraOptions(qorb::camera::QorbCameraOptions &options, QPointer<Page> page, int blockIndex,
                                         const char *phase);
    // The dialog of a camera error, by its kind.
    static void showCameraError(QWidget *context, qorb::camera::CameraError error);
    // Puts the camera at the top of the capture area, or gives it new options when it is there.
    static void embedCamera(QPointer<qorb::camera::QorbCamera> &camera, QWidget *area,
                            qorb::camera::QorbCameraOptions options, const QString &objectName);
    // The Retry of failed photos, centred at the bottom of the capture area (hidden).
    static QPushButton *addRetryButton(QWidget *area, const QString &objectName);
    // Shows the block's guide screen (or video screen) in `stack`, built at its first
    // showing; `done` runs on its Next (Initiate), which carries its control key when `keyed`.
    static void showGuideScreen(QStackedLayout *stack, QPointer<QWidget> &screen, bool video,
                                const OrderWizardDataStep &block, std::function<void()> done, bool keyed = true);

    // The camera component's callbacks (tests call them as the component would).
    QCoro::Task<void> handleStepDone(QString file, int stepIndex, qint64 mediaId, bool isAutomatic);
    QCoro::Task<void> handleComplete();
    QCoro::Task<void> retryFailedCaptures();

private:
    static void _applyCameraSettings(qorb::camera::QorbCameraOptions &options);
    static void _reportInitializationOutcome(qorb::camera::CameraInitializationOutcome outcome, qint64 elapsed,
                                             int blockIndex, const char *phase);
    static QCoro::Task<void> _noTask();
    static QCoro::Task<void> _validateAdquisitionModeWithRetry(QPointer<OrderStepMediaPage> self, int blockIndex);
    void _startBlock();
    void _configureGuideScreens();
    void _rebuild();
    void _buildCamera();
    qorb::camera::QorbCameraOptions _cameraOptions();
    QWidget *_buildCameraAccessError(std::function<void()> retry);
    void _close();
    bool _onScreen() const;

    PhotoBlockSession *_session;
    bool _modeReady = false;
    bool _modeUnavailable = false;
    std::optional<QString> _acquisitionMode;
    bool _deadEndTracked = false;
    Screen _screen = Screen::determiningMode;

    QLabel *_title;
    QStackedLayout *_stack;
    QWidget *_spinner;
    QWidget *_modeError;
    QWidget *_captureArea;
    QPointer<QWidget> _guide;
    QPointer<QWidget> _video;
    QPointer<qorb::camera::QorbCamera> _camera;
    QPushButton *_retry;
};

template<typename Page>
void OrderStepMediaPage::applySharedCameraOptions(qorb::camera::QorbCameraOptions &options, QPointer<Page> page,
                                                  int blockIndex, const char *phase)
{
    options.onPhotoTaken = [page](QString file, int index, qint64 id, bool automatic) -> QCoro::Task<void> {
        return page ? page->handleStepDone(std::move(file), index, id, automatic) : _noTask();
    };
    options.onStepsComplete = [page]() -> QCoro::Task<void> { return page ? page->handleComplete() : _noTask(); };
    options.onCameraError = [page](qorb::camera::CameraError error) {
        if (page)
            showCameraError(page, error);
    };
    options.onInitializationOutcome = [blockIndex, phase](qorb::camera::CameraInitializationOutcome outcome,
                                                          qint64 elapsed) {
        _reportInitializationOutcome(outcome, elapsed, blockIndex, phase);
    };
    _applyCameraSettings(options);
}
