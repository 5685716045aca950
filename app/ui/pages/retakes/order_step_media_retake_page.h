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

#include <chrono>
#include <functional>

// The page on which the photos the backend rejected are taken again, one retake step
// (block) per page: the block's guide screens, then the camera component with one photo
// step per item still waiting for its photo. The block session keeps each delivered photo
// as a retake. Once every item of the block is stored and the camera is released, the
// page gives way to the page of the next block, or closes after the last.
class OrderStepMediaRetakePage : public QWidget {
    Q_OBJECT
public:
    enum class Screen { header, guide, video, capture, shutDown };
    // Releases the camera before the page leaves.
    using CameraRelease = std::function<QCoro::Task<void>()>;

    static constexpr std::chrono::milliseconds kCompletionPause{500};

    OrderStepMediaRetakePage(OrderWizardDataStep step, QList<OrderWizardDataStep> steps, QWidget *parent = nullptr);
    ~OrderStepMediaRetakePage() override;

    Screen screen() const { return _screen; }
    const OrderWizardDataStep &step() const { return _session->activeBlock(); }
    const QList<OrderWizardDataStep> &steps() const { return _session->blocks(); }
    QSet<qint64> completedMediaIds() const { return _session->completedMediaIds(); }
    QSet<qint64> failedMediaIds() const { return _session->failedMediaIds(); }
    qorb::camera::QorbCamera *camera() const { return _view->camera(); }
    // What the camera component is given.
    QList<qorb::camera::PhotoStep> photoSteps() const;
    bool hasDurableLocalCompletion() const { return _session->hasDurableLocalCompletion(); }

    // How long the camera's release is awaited before the page gives up on leaving.
    std::chrono::milliseconds cameraReleaseLimit{std::chrono::seconds(10)};
    // Who releases the camera; the camera component itself unless one is set.
    void setCameraRelease(CameraRelease release) { _cameraRelease = std::move(release); }

    // The camera component's callbacks (tests call them as the component would).
    QCoro::Task<void> handleStepDone(QString file, int stepIndex, qint64 mediaId, bool isAutomatic);
    QCoro::Task<void> handleComplete();
    void handlePhotoError(std::exception_ptr error, int stepIndex);
    QCoro::Task<void> retryFailedCaptures();

private:
    QCoro::Task<void> _completeBlock();
    QCoro::Task<bool> _awaitCameraTeardownBeforeLeaving();
    void _rebuild();
    qorb::camera::QorbCameraOptions _cameraOptions();
    void _close();
    bool _onScreen() const;
    void _hideOverlay();

    PhotoBlockSession *_session = nullptr;
    bool _cameraTeardownBlocked = false;
    bool _overlayShown = false;
    CameraRelease _cameraRelease;
    Screen _screen = Screen::header;

    PhotoCaptureView *_view;
    QWidget *_empty;
    QWidget *_shutDown;
};
