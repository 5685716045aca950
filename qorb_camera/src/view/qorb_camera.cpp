/*
 * Builds a provider over the photo step flow, shows it in one import view and passes photos and
 * completion on to the host's callbacks. New options either write into the running flow's step
 * list or replace provider and flow together. The flow's callbacks carry the import generation
 * they were made under, and disposal raises that counter, so late calls from an old flow end
 * without reaching the host. A second counter does the same for the posture stream.
 */
#include "qorb_camera/src/view/qorb_camera.h"

#include "platform/detached_task.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/photo_import_view.h"

#include <QDir>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace qorb::camera {

namespace {
// These two values survive a change of application state and are accepted even while the
// application is not active.
bool keepsPosture(TabletPosture p)
{
    return p == TabletPosture::notRequired || p == TabletPosture::unavailable;
}
} // namespace

QorbCamera::QorbCamera(QorbCameraOptions options, QWidget *parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("qorb-camera"));
    _bindPosture(_options.postureStream);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            didChangeAppLifecycleState(AppLifecycleState::resumed);
            break;
        case Qt::ApplicationInactive:
            didChangeAppLifecycleState(AppLifecycleState::inactive);
            break;
        case Qt::ApplicationHidden:
            didChangeAppLifecycleState(AppLifecycleState::hidden);
            break;
        case Qt::ApplicationSuspended:
            didChangeAppLifecycleState(AppLifecycleState::paused);
            break;
        }
    });
    // The view takes the provider in its constructor, so the provider has to exist first.
    _createImportProvider();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new PhotoImportView(_provider, _options.importPresentation, this);
    layout->addWidget(_view);
}

QorbCamera::~QorbCamera()
{
    // A QPointer to this widget is still set while the destructor body runs, so the flag is what
    // turns callbacks away from here on.
    _mounted = false;
    ++_postureGeneration;
    _postureSubscription.cancel();
    runDetached(disposeCameraOwner(), QStringLiteral("camera release"));
    _disposeImportProvider();
}

void QorbCamera::updateOptions(QorbCameraOptions options)
{
    // The same stream pointer keeps the subscription and the last posture; binding again would
    // reset the posture to unknown.
    const bool newPosture = options.postureStream != _postureSource;
    _options = std::move(options);
    if (newPosture)
        _bindPosture(_options.postureStream);
    // The flow was given this same shared list, so writing into it updates the steps without
    // starting the flow again.
    if (_provider && _sameImportStepIds(_options.steps)) {
        *_workingSteps = _options.steps;
    } else {
        _disposeImportProvider();
        _createImportProvider();
        _view->setProvider(_provider);
    }
    _view->setPresentation(_options.importPresentation);
}

// Order counts: ids 1, 2 against 2, 1 do not match. Differences in other fields of a step are not
// looked at.
bool QorbCamera::_sameImportStepIds(const QList<PhotoStep> &steps) const
{
    if (!_workingSteps || steps.size() != _workingSteps->size())
        return false;
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps[i].id != _workingSteps->at(i).id)
            return false;
    return true;
}

void QorbCamera::_createImportProvider()
{
    if (_provider)
        return;
    // Captured by value below: callbacks made at generation 0 are refused once a disposal has
    // raised the counter to 1.
    const int generation = _importGeneration;
    _workingSteps = std::make_shared<QList<PhotoStep>>(_options.steps);
    auto normalizer = std::make_shared<PhotoImportNormalizer>(DefaultImportResourcePolicy, QDir::tempPath());
    QPointer<QorbCamera> self(this);
    auto flow = std::make_shared<PhotoStepFlowController>(
        _workingSteps,
        [self, generation](QString file, int index, qint64 id, bool isAutomatic) {
            return _forwardPhoto(self, generation, std::move(file), index, id, isAutomatic);
        },
        [self, generation] { return _forwardCompletion(self, generation); });
    _provider = std::make_shared<PhotoImportProvider>(std::move(flow), std::move(normalizer));
}

void QorbCamera::_disposeImportProvider()
{
    // Raised before dispose() runs, so a callback fired during the disposal is already out of
    // date.
    ++_importGeneration;
    if (auto provider = std::exchange(_provider, nullptr))
        provider->dispose();
}

bool QorbCamera::_isCurrent(int generation) const
{
    return _mounted && generation == _importGeneration;
}

QCoro::Task<void> QorbCamera::_forwardPhoto(QPointer<QorbCamera> self, int generation, QString file, int index, qint64 id,
                                            bool isAutomatic)
{
    // An outdated call or an unset callback ends the task normally, so the flow sees no failure.
    if (!self || !self->_isCurrent(generation) || !self->_options.onPhotoTaken)
        co_return;
    // Copied into the coroutine frame, because the options may be replaced or the widget destroyed
    // while the host's task is awaited.
    const auto callback = self->_options.onPhotoTaken;
    co_await callback(std::move(file), index, id, isAutomatic);
}

QCoro::Task<void> QorbCamera::_forwardCompletion(QPointer<QorbCamera> self, int generation)
{
    if (!self || !self->_isCurrent(generation) || !self->_options.onStepsComplete)
        co_return;
    const auto callback = self->_options.onStepsComplete;
    co_await callback();
}

QCoro::Task<void> QorbCamera::disposeCameraOwner()
{
    // No camera is opened in photo import: the release has nothing to wait for.
    if (!_cameraReleased) {
        _cameraReleased = true;
        ++_cameraReleaseCount;
    }
    co_return;
}

void QorbCamera::didChangeAppLifecycleState(AppLifecycleState state)
{
    _appActive = state == AppLifecycleState::resumed;
    // With a stream bound, a measured posture is dropped on each state change, also on the return
    // to active: it stays unknown until the stream delivers again.
    _invalidatePosture();
    if ((state == AppLifecycleState::paused || state == AppLifecycleState::resumed) && !keepsPosture(_posture))
        _posture = TabletPosture::unknown;
}

void QorbCamera::_bindPosture(BroadcastStream<TabletPosture> *stream)
{
    const int generation = ++_postureGeneration;
    _postureSubscription.cancel();
    _postureSource = stream;
    // Reset before listening, so that a value delivered during listen() would not be overwritten.
    _posture = TabletPosture::unknown;
    if (!stream)
        return;
    QPointer<QorbCamera> self(this);
    _postureSubscription = stream->listen([self, generation](const TabletPosture &value) {
        if (!self || generation != self->_postureGeneration)
            return;
        if (self->_appActive || keepsPosture(value))
            self->_posture = value;
    });
}

void QorbCamera::_invalidatePosture()
{
    if (!_postureSource || _posture == TabletPosture::notRequired)
        return;
    if (_posture != TabletPosture::unavailable)
        _posture = TabletPosture::unknown;
}

} // namespace qorb::camera
