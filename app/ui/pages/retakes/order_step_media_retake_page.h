#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "platform/shared_operation.h"
#include "qorb_camera/src/model/photo_step.h"
#include "qorb_camera/src/view/qorb_camera.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QLabel;
class QPushButton;
class QStackedLayout;

// The page on which the photos the backend rejected are taken again, one retake step
// (block) per page: the block's guide screens, then the camera component with one photo
// step per item still waiting for its photo. Each delivered photo is copied into the
// photo folder, marked upload_pending, stored through the retake manager and queued as a
// retake upload. Once every item of the block is stored and the camera is released, the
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
    const OrderWizardDataStep &step() const { return _block->step; }
    const QList<OrderWizardDataStep> &steps() const { return _block->steps; }
    QSet<qint64> completedMediaIds() const { return _completedMediaIds; }
    QSet<qint64> failedMediaIds() const { return _failedMediaIds; }
    qorb::camera::QorbCamera *camera() const { return _camera; }
    // What the camera component is given.
    QList<qorb::camera::PhotoStep> photoSteps() const;
    bool hasDurableLocalCompletion() const;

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
    // The steps this page works on; the processing of a photo keeps them while it runs,
    // so that a photo taken just before the page closed is still stored and queued.
    struct Block {
        OrderWizardDataStep step;
        QList<OrderWizardDataStep> steps;
        int position = -1; // of `step` in `steps`
    };

    static QCoro::Task<void> _processStepDone(QPointer<OrderStepMediaRetakePage> self, std::shared_ptr<Block> block,
                                              QString file, int stepIndex, qint64 mediaId, bool isAutomatic);
    static QCoro::Task<void> _enqueueRetakeMedia(qint64 mediaId, QString copy, QString captureMode);
    QCoro::Task<void> _runProcessing(QString file, int stepIndex, qint64 mediaId, bool isAutomatic);
    QCoro::Task<void> _completeBlock();
    QCoro::Task<bool> _awaitCameraTeardownBeforeLeaving();
    void _rebuild();
    void _buildCamera();
    qorb::camera::QorbCameraOptions _cameraOptions();
    void _close();
    bool _onScreen() const;
    void _hideOverlay();

    std::shared_ptr<Block> _block;
    QSet<qint64> _completedMediaIds;
    QList<OrderWizardDataStepMedia> _captureMedias;
    QSet<qint64> _failedMediaIds;
    QMap<qint64, QString> _capturedFiles;
    QMap<qint64, bool> _captureModes;
    std::map<qint64, std::shared_ptr<qorb::SharedOperation<void>>> _inFlightCaptures;
    bool _showGuide = false;
    bool _showVideo = false;
    bool _cameraTeardownBlocked = false;
    bool _isCompleting = false;
    bool _isRetrying = false;
    bool _overlayShown = false;
    CameraRelease _cameraRelease;
    Screen _screen = Screen::header;

    QLabel *_title;
    QStackedLayout *_stack;
    QWidget *_empty;
    QWidget *_captureArea;
    QWidget *_shutDown;
    QPointer<QWidget> _guide;
    QPointer<QWidget> _video;
    QPointer<qorb::camera::QorbCamera> _camera;
    QPushButton *_retry;
};
