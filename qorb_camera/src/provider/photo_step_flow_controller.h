#pragma once

#include "qorb_camera/src/model/photo_step.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qorb::camera {

// The component's working step list, shared so that a refill is seen everywhere.
using PhotoStepList = std::shared_ptr<QList<PhotoStep>>;
// Hands one confirmed photo to the host: (file, step index, step id, isAutomatic).
using PhotoStepForwarder = std::function<QCoro::Task<void>(QString, int, qint64, bool)>;
using StepsCompleteForwarder = std::function<QCoro::Task<void>()>;

// Delivers confirmed photos step by step.
class PhotoStepFlowController : public std::enable_shared_from_this<PhotoStepFlowController> {
public:
    PhotoStepFlowController(PhotoStepList steps, PhotoStepForwarder stepForwarder,
                            StepsCompleteForwarder completionForwarder);

    // Delivers the file for the current step. A refused delivery deletes the file and keeps
    // the step; after the last step the completion forwarder runs.
    QCoro::Task<void> confirm(QString file);

    std::optional<PhotoStep> currentStep() const;
    int currentIndex() const { return _currentIndex; }
    int stepCount() const { return int(_steps->size()); }
    // The steps passed whose photo the host kept.
    int deliveredCount() const;
    bool busy() const { return _busy; }

private:
    QCoro::Task<void> _deliver(QString file);

    PhotoStepList _steps;
    PhotoStepForwarder _stepForwarder;
    StepsCompleteForwarder _completionForwarder;
    int _currentIndex = 0;
    bool _busy = false;
};

// Deletes a file; a file-system failure is ignored.
void deleteFileQuietly(const QString &file);

} // namespace qorb::camera
