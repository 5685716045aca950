#pragma once

#include "logic/capture/photo_block_session.h"
#include "logic/drafts/order_wizard_data.h"
#include "qorb_camera/src/model/photo_step.h"
#include "qorb_camera/src/view/qorb_camera.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

// What both photo pages draw alike: the block's title over a stack of screens holding the
// guide and video screens (built at their first showing) and the capture area with the
// embedded camera component and the Retry of failed photos. A page adds screens of its own
// to the stack.
class PhotoCaptureView : public QWidget {
    Q_OBJECT
public:
    // The object names of the title, the Retry button and the camera.
    struct Names {
        QString title;
        QString retry;
        QString camera;
    };

    explicit PhotoCaptureView(Names names, QWidget *parent = nullptr);

    QLabel *title() const { return _title; }
    QPushButton *retryButton() const { return _retry; }
    qorb::camera::QorbCamera *camera() const { return _camera; }
    void addScreen(QWidget *screen);
    void showScreen(QWidget *screen);

    // Shows the active block's guide screen (or video screen) while the session is at it,
    // built at its first showing; its Next (Initiate), which carries its control key when
    // `keyed`, moves the session on and runs `moved`. False at the capture: nothing is shown.
    bool showGuidePhase(PhotoBlockSession *session, bool keyed, std::function<void()> moved);
    // Shows the capture area: the camera (built, or given the new options) with, when the
    // session's photos failed, which were not saved and why, and the Retry (without an action
    // while a retry runs).
    void showCapture(qorb::camera::QorbCameraOptions options, const PhotoBlockSession &session);
    QLabel *notSavedText() const { return _notSaved; }
    // A line per failed photo of the session: that it was not saved, why, and what to do.
    static QString notSavedMessage(const PhotoBlockSession &session);
    // Says that a confirmed photo is being saved, how far in percent (-1: not known); hidden
    // for nothing.
    void showSaving(std::optional<int> percent);
    QLabel *savingText() const { return _saving; }
    // Drops the guide, video and camera of a block that is over.
    void dropBlock();

    // The camera's photo steps for the session's items to photograph, those whose photo was
    // not kept marked; a retake's carry the retake reasons and additional information.
    static QList<qorb::camera::PhotoStep> photoSteps(const PhotoBlockSession &session);
    static qorb::camera::CameraResolutionPreset cameraResolution(const QString &setting);
    static qorb::camera::CameraMode cameraModeOf(const std::optional<QString> &mode);
    // What both photo pages give the camera alike: the callbacks into the page (its
    // handleStepDone and handleComplete), the camera-error dialogs, the start-up outcome
    // event, resolution, texts and import labels.
    template<typename Page>
    static void applySharedCameraOptions(qorb::camera::QorbCameraOptions &options, QPointer<Page> page, int blockIndex,
                                         const char *phase);
    // The dialog of a camera error, by its kind.
    static void showCameraError(QWidget *context, qorb::camera::CameraError error);

private:
    static void _applyCameraSettings(qorb::camera::QorbCameraOptions &options);
    static void _reportInitializationOutcome(qorb::camera::CameraInitializationOutcome outcome, qint64 elapsed,
                                             int blockIndex, const char *phase);
    static QCoro::Task<void> _noTask();

    QString _cameraName;
    QLabel *_title;
    QStackedLayout *_stack;
    QWidget *_captureArea;
    QLabel *_saving;
    QLabel *_notSaved;
    QPushButton *_retry;
    QPointer<QWidget> _guide;
    QPointer<QWidget> _video;
    QPointer<qorb::camera::QorbCamera> _camera;
};

template<typename Page>
void PhotoCaptureView::applySharedCameraOptions(qorb::camera::QorbCameraOptions &options, QPointer<Page> page,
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
