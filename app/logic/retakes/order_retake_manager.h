#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "logic/odoo/base_odoo_manager.h"
#include "logic/session/backend_principal.h"
#include "logic/uploads/process_files/execution_snapshot.h"
#include "model/retake_completion_status.h"
#include "model/sale_order_extended.h"
#include "model/sale_order_line_retake_info.h"
#include "platform/json.h"
#include "platform/object_store/object_store.h"
#include "platform/observable.h"
#include "platform/shared_operation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>

class HeldCall;

// A completion failure of the retake ("Order is not awaiting retake review", ...).
class RetakeCompletionError : public std::runtime_error {
public:
    explicit RetakeCompletionError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The backend's confirmation of the retake did not arrive within the wait.
class RetakeConfirmationTimeout : public RetakeCompletionError {
public:
    using RetakeCompletionError::RetakeCompletionError;
};

// One retake session of an existing order: which lines, capture steps, items and file
// slots the backend wants again, the retake draft that keeps their upload statuses, the
// outcomes of retaken photo uploads, and the completion of the retake. Every result
// applies only while the session that asked for it (generation, order, signed-in
// principal) is still the current one.
class OrderRetakeManager : public BaseOdooManager {
    Q_OBJECT
public:
    // Null until the session's lines are read; replaced (never edited into another list)
    // by each read, so that a refresh can tell that the lines changed under it.
    using Lines = std::shared_ptr<QList<SaleOrderLineRetakeInfo>>;

    OrderRetakeManager();
    ~OrderRetakeManager() override;

    // How long completion waits for the backend's confirmation.
    std::chrono::milliseconds confirmationTimeout{std::chrono::seconds(30)};
    // Reads of the receipts that may lack a photo sent again and answered with success before
    // it is failed: a backend may list an upload a moment after answering it.
    static constexpr int receiptLagReads = 3;

    qorb::Observable<RetakeCompletionStatus> &completion() { return _completion; }
    qorb::Observable<qint64> &orderId() { return _orderId; }
    // Set by the retake wizard; its serial number goes into events.
    qorb::Observable<std::optional<SaleOrderExtended>> &draftOrder() { return _draftOrder; }
    qorb::Observable<Lines> &retakeLines() { return _retakeLines; }
    qint64 generation() const { return _generation; }
    qint64 revision() const { return _revision; }
    const OrderWizardData &draft() const { return _draft; }

    // Starts a session for the order; results of earlier sessions are dropped from now on.
    void beginRetake(qint64 orderId);
    // Chooses (the order's last retake draft of the signed-in user) or creates the
    // session's draft and stores it.
    QCoro::Task<void> initWizard();
    QCoro::Task<void> initIsar();
    QCoro::Task<void> initIsarOrder();
    QCoro::Task<std::shared_ptr<qorb::ObjectStore>> _ensureIsarOpen();
    QCoro::Task<void> saveIsarOrder();

    // Reads what the order's lines need again, restores saved statuses, publishes the lines
    // while the session is current; returns the lines in every case.
    QCoro::Task<QList<SaleOrderLineRetakeInfo>> getOrderLinesRetakeInfo(qint64 orderId);
    // Copies saved statuses other than done onto freshly read steps and stores them.
    QCoro::Task<QList<OrderWizardDataStep>> restoreSelectedSteps(QList<OrderWizardDataStep> steps);
    // Merges the steps into the session's draft and stores it.
    QCoro::Task<void> persistRetakeSteps(QList<OrderWizardDataStep> steps);
    // Stores the status of one photo of `step` in the session's draft (the whole step when it
    // is not stored yet) and shows it; the other photos keep what upload outcomes gave them.
    QCoro::Task<void> persistRetakePhoto(OrderWizardDataStep step, qint64 mediaId, MediaStatus status);
    // An upload outcome of a retaken photo: applied to every retake draft of the signed-in
    // user (with `owner`, of that user) that holds the item, and to what is shown while the
    // session is current.
    QCoro::Task<void> updateMediaUploadStatus(qint64 mediaId, MediaStatus status,
                                              std::optional<BackendPrincipal> owner = std::nullopt);
    // Sets the status in the retake steps among `steps` and rolls them up; true when one held the item.
    static bool _applyMediaStatus(QList<OrderWizardDataStep> &steps, std::optional<qint64> mediaId, MediaStatus status,
        std::optional<qint64> statusOrderId = std::nullopt, bool trackReset = false);
    // Queues the step's failed photos again from the photo folder.
    QCoro::Task<void> retrySelectedUploads(OrderWizardDataStep step);
    // Ends the session's background effects; shown values stay until the next session. A
    // wizard passes the session it began: a newer session (a wizard opened meanwhile) goes on.
    void disposeWizard(std::optional<qint64> session = std::nullopt);

    // Completion: the counts of received photos and files, and the closing of the retake.
    QCoro::Task<RetakeCompletionStatus> refreshCompletion();
    QCoro::Task<QMap<qint64, bool>> readPhotoReceipts(std::set<qint64> lineMediaIds);
    QCoro::Task<ExecutionSnapshot> readFileReceipts(qint64 lineId);
    QCoro::Task<QString> readRetakeOrderState(qint64 orderId);
    // True only when the backend answered true.
    QCoro::Task<bool> retakeDone(qint64 orderId);
    static bool _isCompletedState(const QString &state);
    // Single flight: a second request while one runs gets the same answer.
    QCoro::Task<bool> completeRetake();

    bool _isCurrent(qint64 generation, qint64 orderId) const;

    static constexpr const char *stepResetEvent = "retake_step_reset";

private:
    // Who started a session; compared value by value.
    struct Principal {
        std::optional<BackendPrincipal> signedIn;
        bool loggedIn = false;
        bool operator==(const Principal &) const = default;
    };
    // The running operations of one session; replaced when the session ends.
    struct Operations {
        qorb::SharedOperation<bool> completion;
    };

    static Principal _currentPrincipal();
    QCoro::Task<bool> _completeRetake(qint64 generation, qint64 orderId);
    QCoro::Task<bool> _confirmRetakeDone(qint64 generation, qint64 orderId, std::shared_ptr<HeldCall> call);
    // The order's confirmation call that may still run, held per order across sessions
    // of the same signed-in user (a closed and reopened wizard awaits it again).
    std::shared_ptr<HeldCall> &_heldRetakeDone(qint64 orderId);
    // Forgets the order's held call when it is still `call`.
    void _releaseRetakeDone(qint64 orderId, const std::shared_ptr<HeldCall> &call);
    QCoro::Task<SaleOrderLineRetakeInfo> _readLine(Json row, Json context);
    QCoro::Task<std::optional<OrderWizardDataStep>> _readRetakeStep(SaleOrderLineRetakeInfo line,
        Json row, int number, qint64 definitionId, Json context);
    void _applyToShown(qint64 mediaId, MediaStatus status);
    // What becomes of a photo counted delivered that the receipts lack: sent once more from its
    // kept copy `photo` (once per photo and signed-in user in a run), failed when that re-send
    // was spent, or taken again when it has no copy.
    enum class Resend { now, spent, impossible };
    // Marks the photo as sent again when it answers `now`.
    Resend _takeResend(qint64 mediaId, const QString &photo);
    // Stores the photo as waiting for its upload and queues its kept copy `photo`; a failure
    // marks it as an error.
    QCoro::Task<void> _queuePhotoAgain(qint64 mediaId, QString photo);
    void _publishCompletion(RetakeCompletionStatus status, qint64 generation, qint64 orderId);
    QString _serialNumber() const;
    void _reportCompletionFailure(qint64 orderId, const std::exception_ptr &failure);
    bool _completionRunning() const;

    qint64 _generation = 0;
    qint64 _revision = 0;
    qint64 _completionRefreshId = 0;
    std::optional<Principal> _principal;
    std::shared_ptr<Operations> _operations;
    std::map<qint64, std::shared_ptr<HeldCall>> _retakeDoneCalls;
    std::optional<BackendPrincipal> _retakeDoneCaller;
    std::set<qint64> _resent;
    // Per photo sent again, the reads that lacked it since its last upload was answered.
    std::map<qint64, int> _lagReads;
    std::optional<BackendPrincipal> _resentFor;
    qorb::Observable<RetakeCompletionStatus> _completion;
    qorb::Observable<qint64> _orderId{-1};
    qorb::Observable<std::optional<SaleOrderExtended>> _draftOrder;
    qorb::Observable<Lines> _retakeLines;
    std::shared_ptr<qorb::ObjectStore> _database;
    OrderWizardData _draft;
};
