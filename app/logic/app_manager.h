#pragma once

#include "i18n/qorb_odoo_asset_loader.h"
#include "logic/startup/startup_pipeline.h"
#include "platform/observable.h"
#include "platform/shared_operation.h"
#include "platform/ui_context.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DesktopUpdateManager;

enum class UpdateCheckStatus { pending, clear, criticalUpdateRequired };
QString updateCheckStatusToString(UpdateCheckStatus status);

// Work of the upload managers that start-up triggers. Each hook is set by the registry once
// its manager exists; an empty hook does nothing.
struct StartupUploadHooks {
    // Stage 13: OrderProcessFileUploadManager::recoverPendingWork, started without waiting.
    std::function<QCoro::Task<void>()> recoverPendingWork;
    // Stage 16: OrderStepMediaManager::init, then reconcilePendingUploads when signed in.
    std::function<QCoro::Task<void>()> stepMediaInit;
    std::function<QCoro::Task<void>()> stepMediaReconcilePendingUploads;
    // Stage 17: the same for OrderStepMediaRetakeManager (its reconciliation first finishes the
    // photo copies a closed program left).
    std::function<QCoro::Task<void>()> retakeMediaInit;
    std::function<QCoro::Task<void>()> retakeMediaReconcilePendingUploads;
};

// Application coordinator: start-up pipeline, update status, version text.
class AppManager : public QObject {
    Q_OBJECT
public:
    using ContextPtr = std::shared_ptr<qorb::UiContext>;

    AppManager();
    ~AppManager() override;

    qorb::Observable<bool> &startupComplete() { return _startupComplete; }
    qorb::Observable<std::optional<QString>> &startupError() { return _startupError; }
    qorb::Observable<UpdateCheckStatus> &updateStatus() { return _updateStatus; }
    // The titles of confirmed photos that an earlier run could not finish saving and this one
    // could no longer read: they must be chosen again.
    qorb::Observable<QStringList> &photosToChooseAgain() { return _photosToChooseAgain; }

    QCoro::Task<void> bootstrap(ContextPtr context);
    QCoro::Task<StartupPipelineResult> _runStartup(ContextPtr context);
    QCoro::Task<void> checkForUpdates();
    // "2.3.1 (45)": version, a blank, the build number in parentheses.
    static QString getAppVersion();
    void applyOrientationPolicy() {}

    static QLocale _resolveDeviceLocale(const QLocale &locale);
    static QLocale _resolveOdooLocale(const QString &language);
    // The translation maps' backend: the settings' address; a failed connection raises the
    // session's connectivity flag.
    static TranslationBackend translationBackend();
    QCoro::Task<void> _applyDeviceLocale(ContextPtr context);
    QCoro::Task<void> _applyOdooLocale(ContextPtr context);
    QCoro::Task<bool> _runDesktopPreflight(ContextPtr context);

    StartupUploadHooks &uploadHooks() { return _uploadHooks; }
    // The update checker's feeds (created once, never asked to check); empty until stage 3.
    const QStringList &updateCheckerFeeds() const { return _updateCheckerFeeds; }

private:
    QCoro::Task<StartupPipelineResult> _runStartupPipeline(ContextPtr context);
    StartupStages _buildStages(ContextPtr context);
    void _createUpdateChecker();
    void _syncDesktopUpdateStatus();
    QCoro::Task<void> _startUploads(std::function<QCoro::Task<void>()> init,
                                    std::function<QCoro::Task<void>()> reconcile);

    qorb::Observable<bool> _startupComplete{false};
    qorb::Observable<std::optional<QString>> _startupError;
    qorb::Observable<UpdateCheckStatus> _updateStatus{UpdateCheckStatus::pending};
    qorb::Observable<QStringList> _photosToChooseAgain;
    qorb::SharedOperation<StartupPipelineResult> _startup;
    bool _updateCheckerCreated = false;
    QStringList _updateCheckerFeeds;
    QPointer<DesktopUpdateManager> _listenedUpdateManager;
    qorb::Subscription _availableUpdateSubscription;
    StartupUploadHooks _uploadHooks;
};
