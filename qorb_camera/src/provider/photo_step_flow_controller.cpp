/*
 * Walks through the step list, handing one confirmed photo per step to the host. The index moves
 * on only after a delivery succeeds, and reaching the end of the list triggers the completion
 * callback. The busy flag turns away a second confirm() while a delivery is running.
 */
#include "qorb_camera/src/provider/photo_step_flow_controller.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPhotoFlow, "qorb.camera.flow")

namespace qorb::camera {

void deleteFileQuietly(const QString &file)
{
    // A file that is already gone makes remove() fail too, but needs no warning.
    if (!file.isEmpty() && !QFile::remove(file) && QFile::exists(file))
        qCWarning(lcPhotoFlow) << "A photo file could not be deleted";
}

PhotoStepFlowController::PhotoStepFlowController(PhotoStepList steps, PhotoStepForwarder stepForwarder,
                                                 StepsCompleteForwarder completionForwarder)
    : _steps(std::move(steps)), _stepForwarder(std::move(stepForwarder)),
      _completionForwarder(std::move(completionForwarder))
{
}

std::optional<PhotoStep> PhotoStepFlowController::currentStep() const
{
    if (_currentIndex < 0 || _currentIndex >= stepCount())
        return std::nullopt;
    return _steps->at(_currentIndex);
}

int PhotoStepFlowController::deliveredCount() const
{
    // The list is shared and may have become shorter than the index. With index 3 and one of the
    // three passed steps marked notKept, the result is 2.
    const int passed = std::min(_currentIndex, stepCount());
    return int(std::count_if(_steps->cbegin(), _steps->cbegin() + passed, [](const PhotoStep &s) { return !s.notKept; }));
}

QCoro::Task<void> PhotoStepFlowController::confirm(QString file)
{
    if (_busy || _currentIndex >= stepCount())
        co_return;
    const auto self = shared_from_this();
    _busy = true;
    bool delivered = false;
    try {
        // Without a step forwarder the photo counts as delivered and the step advances.
        if (_stepForwarder)
            co_await _deliver(file);
        delivered = true;
    } catch (const std::exception &e) {
        qCInfo(lcPhotoFlow) << "The host refused the photo:" << e.what();
    } catch (...) {
        qCInfo(lcPhotoFlow) << "The host refused the photo";
    }
    // The refusal is not rethrown; a caller can tell it from the unchanged index.
    if (!delivered) {
        deleteFileQuietly(file);
        _busy = false;
        co_return;
    }
    // Cleared before the completion callback, so busy() covers the delivery alone.
    _busy = false;
    ++_currentIndex;
    if (_currentIndex == stepCount() && _completionForwarder) {
        try {
            co_await _completionForwarder();
        } catch (...) {
            qCInfo(lcPhotoFlow) << "The host's completion callback failed";
        }
    }
}

QCoro::Task<void> PhotoStepFlowController::_deliver(QString file)
{
    // A forwarder that throws before returning its task counts like a failed task.
    QCoro::Task<void> delivery = _stepForwarder(file, _currentIndex, _steps->at(_currentIndex).id, false);
    co_await std::move(delivery);
}

} // namespace qorb::camera
