#pragma once

#include "logic/capture/photo_block_session.h"
#include "logic/drafts/order_wizard_data.h"
#include "qorb_camera/src/model/photo_step.h"
#include "qorb_camera/src/view/qorb_camera.h"
#include "ui/pages/order_wizard/capture/photo_capture_view.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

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
    qorb::camera::QorbCamera *camera() const { return _view->camera(); }
    // What the camera component is given for the active block.
    QList<qorb::camera::PhotoStep> photoSteps() const;
    qorb::camera::CameraMode cameraMode() const;
    // The camera component's callbacks (tests call them as the component would).
    QCoro::Task<void> handleStepDone(QString file, int stepIndex, qint64 mediaId, bool isAutomatic);
    QCoro::Task<void> handleComplete();
    QCoro::Task<void> retryFailedCaptures();

private:
    static QCoro::Task<void> _validateAdquisitionModeWithRetry(QPointer<OrderStepMediaPage> self, int blockIndex);
    void _startBlock();
    void _configureGuideScreens();
    void _rebuild();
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

    PhotoCaptureView *_view;
    QWidget *_spinner;
    QWidget *_modeError;
};
