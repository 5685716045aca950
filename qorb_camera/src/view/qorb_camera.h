#pragma once

#include "platform/broadcast_stream.h"
#include "qorb_camera/src/model/photo_step.h"
#include "qorb_camera/src/provider/photo_step_flow_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qorb::camera {

class PhotoImportProvider;
class PhotoImportView;

// What a host gives the camera component. Live-capture settings are accepted and unused.
struct QorbCameraOptions {
    QList<PhotoStep> steps;
    CameraMode mode = CameraMode::manual;
    CameraResolutionPreset resolutionPreset = CameraResolutionPreset::high;
    // Receives each confirmed photo (file, step index, step id, isAutomatic); a failure refuses it.
    std::function<QCoro::Task<void>(QString, int, qint64, bool)> onPhotoTaken;
    // Called once after the last step's photo was delivered; its failure is ignored.
    std::function<QCoro::Task<void>()> onStepsComplete;
    std::function<void(CameraError)> onCameraError;
    std::function<void(std::exception_ptr, int)> onPhotoError;
    std::function<void(CameraInitializationOutcome, qint64)> onInitializationOutcome;
    std::function<QWidget *(std::function<void()>)> cameraAccessErrorBuilder;
    QString inclinationText;
    ImportPresentation importPresentation;
    BroadcastStream<TabletPosture> *postureStream = nullptr;
    QString orientationText;
    QString cancelLabel;
    QString postureUnavailableText;
};

// The camera component: leads the user through the photo steps by importing files and
// hands one normalised JPEG per step to the host. Live capture is not available here.
class QorbCamera : public QWidget {
    Q_OBJECT
public:
    enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

    explicit QorbCamera(QorbCameraOptions options, QWidget *parent = nullptr);
    ~QorbCamera() override;

    // The host rebuilt the component: the same step ids keep the flow, others start it anew.
    void updateOptions(QorbCameraOptions options);
    // Releases the camera the component owns, once; no camera is ever opened here.
    QCoro::Task<void> disposeCameraOwner();
    void didChangeAppLifecycleState(AppLifecycleState state);

    const std::shared_ptr<PhotoImportProvider> &importProvider() const { return _provider; }
    PhotoImportView *importView() const { return _view; }
    int importGeneration() const { return _importGeneration; }
    TabletPosture posture() const { return _posture; }
    bool appActive() const { return _appActive; }
    int cameraReleaseCount() const { return _cameraReleaseCount; }

private:
    static QCoro::Task<void> _forwardPhoto(QPointer<QorbCamera> self, int generation, QString file, int index, qint64 id,
                                           bool isAutomatic);
    static QCoro::Task<void> _forwardCompletion(QPointer<QorbCamera> self, int generation);
    bool _isCurrent(int generation) const;
    void _createImportProvider();
    void _disposeImportProvider();
    bool _sameImportStepIds(const QList<PhotoStep> &steps) const;
    void _bindPosture(BroadcastStream<TabletPosture> *stream);
    void _invalidatePosture();

    QorbCameraOptions _options;
    PhotoStepList _workingSteps;
    std::shared_ptr<PhotoImportProvider> _provider;
    PhotoImportView *_view = nullptr;
    int _importGeneration = 0;
    bool _mounted = true;

    BroadcastStream<TabletPosture> *_postureSource = nullptr;
    Subscription _postureSubscription;
    TabletPosture _posture = TabletPosture::unknown;
    int _postureGeneration = 0;
    bool _appActive = true;
    bool _cameraReleased = false;
    int _cameraReleaseCount = 0;
};

} // namespace qorb::camera
