#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "logic/uploads/process_files/execution_snapshot.h"
#include "logic/uploads/process_files/managed_upload_file_store.h"
#include "logic/uploads/process_files/order_process_file_upload_api.h"
#include "platform/json.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class OrderWizardManager;

enum class OrderProcessFileUploadSlotStatus { idle, preparing, uploading, reconciling, accepted, needsReselect, failed };

struct OrderProcessFileUploadSlotViewState {
    qint64 slotId = 0;
    // Required and still pending or rejected.
    bool needsFile = false;
    bool operator==(const OrderProcessFileUploadSlotViewState &) const = default;
};

struct OrderProcessFileUploadViewState {
    bool canContinue = true;
    QList<OrderProcessFileUploadSlotViewState> slotStates;

    static OrderProcessFileUploadViewState fromSnapshot(const ExecutionSnapshot &snapshot);
    bool operator==(const OrderProcessFileUploadViewState &) const = default;
};

// Published when a snapshot read failed; another failed read while it shows changes nothing.
struct OrderProcessFileUploadLoadFailure {
    bool operator==(const OrderProcessFileUploadLoadFailure &) const = default;
};

// The slots of a line that keep it from continuing, in the order the steps and slots show.
struct OrderProcessMissingUploads {
    // Required and still pending or rejected, with no file waiting to go.
    QList<ExecutionSlot> withoutFile;
    // A file was chosen and is kept, but not uploaded yet.
    QList<ExecutionSlot> notUploaded;
};

struct LocalUploadSelection {
    QString name;
    QString filePath; // the file the user chose, not the managed copy
    bool operator==(const LocalUploadSelection &) const = default;
};

// Drives direct uploads into the order-process slots of order lines: snapshots, slot
// statuses, the durable work kept with the drafts and the managed copies of the files.
class OrderProcessFileUploadManager : public QObject {
    Q_OBJECT
public:
    using SessionIdProvider = std::function<std::optional<QString>()>;
    using SessionIdListener = std::function<void(const std::optional<QString> &)>;
    // Subscribes a listener to every change of the session id.
    using SessionIdStream = std::function<qorb::Subscription(SessionIdListener)>;
    using Telemetry = std::function<void(const QString &, const Json &)>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    // The time that pacing reads: a monotonic clock (a test's own clock moves with its delays).
    using Clock = std::function<std::chrono::milliseconds()>;
    using SlotStatuses = QMap<qint64, OrderProcessFileUploadSlotStatus>;
    using SnapshotValue = qorb::Observable<std::optional<ExecutionSnapshot>>;
    using LoadFailureValue = qorb::Observable<std::optional<OrderProcessFileUploadLoadFailure>>;

    // Refreshes that follow a failed one wait until this long after it.
    static constexpr std::chrono::milliseconds refreshSpacingAfterFailure{2000};

    OrderProcessFileUploadManager(std::unique_ptr<OrderProcessFileUploadApi> api, UploadFileStore &files,
        SessionIdProvider sessionId, SessionIdStream sessionIds, Telemetry telemetry, OrderWizardManager &wizard,
        Delay delay = {}, Clock clock = {});
    ~OrderProcessFileUploadManager() override;

    qorb::Observable<SlotStatuses> &slotStatuses() { return _slotStatuses; }
    SnapshotValue &snapshot() { return _snapshot; }
    qorb::Observable<std::optional<OrderProcessFileUploadViewState>> &viewState() { return _viewState; }
    // The last read's failure, of whichever line.
    LoadFailureValue &loadFailure() { return _loadFailure; }
    qorb::Observable<QMap<qint64, LocalUploadSelection>> &localSelections() { return _localSelections; }

    QCoro::Task<void> refresh(qint64 lineId);
    QCoro::Task<ExecutionSnapshot> retrieveSnapshot(qint64 lineId);
    void clearSnapshot();
    SnapshotValue &snapshotForLine(qint64 lineId);
    // The failure of the line's last read; only a good read of that line ends it.
    LoadFailureValue &loadFailureForLine(qint64 lineId);
    // StateError "Accepted slots cannot be replaced" for an uploaded slot not rejected.
    QCoro::Task<void> selectFile(QString filePath, qint64 lineId, QString name, ExecutionSlot slot);
    // InvalidArgumentError without line, slot or key.
    QCoro::Task<void> replaceWork(OrderProcessUploadWork work);
    QCoro::Task<void> submitSelected(qint64 lineId, ExecutionSlot slot);
    QCoro::Task<bool> isReadyToContinue(qint64 lineId);
    // What isReadyToContinue waits for, slot by slot (from the line's last snapshot).
    QCoro::Task<OrderProcessMissingUploads> missingUploads(qint64 lineId);
    QCoro::Task<void> refreshRetakeLine(qint64 lineId, QSet<qint64> slotIds);
    QCoro::Task<void> clearForSessionChange();
    // Resumes or settles every stored work of the signed-in user, one after another.
    QCoro::Task<void> recoverPendingWork();

private:
    static QString _key(std::optional<qint64> lineId, std::optional<qint64> slotId);
    bool _isCurrent(const QString &key, qint64 generation) const;
    qint64 _nextGeneration(const QString &key);
    void _setStatus(qint64 slotId, OrderProcessFileUploadSlotStatus status);
    OrderProcessFileUploadSlotStatus _status(qint64 slotId) const;
    void _setSnapshot(const ExecutionSnapshot &snapshot, qint64 lineId);
    void _handleRefreshFailure(qint64 lineId, OrderProcessFileUploadErrorCode code, const QString &error);
    void _clearLoadFailure(qint64 lineId);
    void _emit(const char *event, const char *lifecycle, const QString &outcome, qint64 lineId,
        std::optional<qint64> slotId);
    void _handleSessionChange(const std::optional<QString> &sessionId);
    // Counts an operation for a pair as running while it lives.
    class InFlight {
    public:
        InFlight(OrderProcessFileUploadManager *manager, QString key);
        ~InFlight();
        InFlight(const InFlight &) = delete;
        InFlight &operator=(const InFlight &) = delete;

    private:
        QPointer<OrderProcessFileUploadManager> _manager;
        QString _key;
    };

    QCoro::Task<void> _submitAttempt(QString filePath, qint64 lineId, ExecutionSlot slot, OrderProcessUploadWork work);
    QCoro::Task<void> _reconcileInteractiveUpload(qint64 generation, QString key, qint64 lineId, ExecutionSlot slot,
        OrderProcessUploadWork work, bool failedIfNotReceived);
    QCoro::Task<void> _clearAcceptedWork(OrderProcessUploadWork work, std::optional<QString> key = std::nullopt,
        std::optional<qint64> generation = std::nullopt);
    QCoro::Task<void> _settleLeftReconciling(qint64 lineId, ExecutionSnapshot snapshot);
    QCoro::Task<void> _recoverPendingItem(OrderProcessUploadWork work);
    QCoro::Task<void> _recoverPendingItemActive(OrderProcessUploadWork work, QString key, qint64 generation);
    QCoro::Task<void> _runAttempts(qint64 generation, QString key, QString filePath, OrderProcessUploadWork work);
    QCoro::Task<std::optional<ExecutionSnapshot>> _refreshAfterAttempt(qint64 generation, QString key, OrderProcessUploadWork work);

    std::unique_ptr<OrderProcessFileUploadApi> _api;
    UploadFileStore &_files;
    SessionIdProvider _sessionIdProvider;
    Telemetry _telemetry;
    OrderWizardManager &_wizard;
    Delay _delay;
    Clock _clock;
    std::optional<QString> _sessionId;
    std::optional<BackendPrincipal> _principal;
    qorb::Subscription _sessionSubscription;

    qorb::Observable<SlotStatuses> _slotStatuses;
    SnapshotValue _snapshot;
    qorb::Observable<std::optional<OrderProcessFileUploadViewState>> _viewState;
    LoadFailureValue _loadFailure;
    qorb::Observable<QMap<qint64, LocalUploadSelection>> _localSelections;
    QHash<QString, qint64> _attemptGenerations;
    QHash<QString, int> _inFlightCounts;
    std::map<qint64, std::unique_ptr<SnapshotValue>> _lineSnapshots;
    std::map<qint64, std::unique_ptr<LoadFailureValue>> _lineLoadFailures;
    std::optional<std::chrono::milliseconds> _lastRefreshFailure; // on `_clock`
};
