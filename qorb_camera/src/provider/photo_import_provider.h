#pragma once

#include "platform/observable.h"
#include "qorb_camera/src/model/import_failure.h"
#include "qorb_camera/src/provider/photo_step_flow_controller.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qorb::camera {

class PhotoImportNormalizer;
class PhotoPicker;

// The state of one import screen: the pending photo, the last failure and whether work runs.
// Listeners are told after every change until it is disposed. Owned through a shared pointer:
// running work keeps it alive.
class PhotoImportProvider : public std::enable_shared_from_this<PhotoImportProvider> {
public:
    // Runs with the normaliser and yields a normalised file, or none when the user cancelled.
    using Source = std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<PhotoImportNormalizer>)>;

    PhotoImportProvider(std::shared_ptr<PhotoStepFlowController> flow, std::shared_ptr<PhotoImportNormalizer> normalizer,
                        std::shared_ptr<PhotoPicker> picker = {});
    ~PhotoImportProvider();

    QCoro::Task<void> importSource(Source source);
    // importSource with the file dialog.
    QCoro::Task<void> select();
    // Delivers the pending photo through the flow.
    QCoro::Task<void> confirm();

    // Deletes the pending photo and ends notifications.
    void dispose();
    QCoro::Task<void> disposeAsync();

    [[nodiscard]] Subscription listen(std::function<void()> listener) { return _listeners.add(std::move(listener)); }

    bool processing() const { return _processing; }
    bool disposed() const { return _disposed; }
    const std::optional<QString> &pendingPhoto() const { return _pendingPhoto; }
    std::optional<ImportFailure> failure() const { return _failure; }
    std::optional<PhotoStep> currentStep() const { return _flow->currentStep(); }
    int currentStepIndex() const { return _flow->currentIndex(); }
    int stepCount() const { return _flow->stepCount(); }
    int deliveredCount() const { return _flow->deliveredCount(); }
    const std::shared_ptr<PhotoImportNormalizer> &normalizer() const { return _normalizer; }

private:
    void _notify();

    std::shared_ptr<PhotoStepFlowController> _flow;
    std::shared_ptr<PhotoImportNormalizer> _normalizer;
    std::shared_ptr<PhotoPicker> _picker;
    ListenerList<> _listeners;
    std::optional<QString> _pendingPhoto;
    std::optional<ImportFailure> _failure;
    bool _processing = false;
    bool _disposed = false;
    int _generation = 0;
};

} // namespace qorb::camera
