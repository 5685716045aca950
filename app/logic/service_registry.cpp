/*
 * Wires the long-lived managers together: registerSingletons hands the service locator one factory
 * per type, and the short getters at the end fetch the instances through _get. Factories and hooks
 * call those getters inside their own bodies, so a dependency is looked up when the factory or
 * hook runs, not at registration. A factory may therefore use a type that is registered further
 * down, as long as registration has finished before the first getter call. Three managers also
 * pass a second callback that calls their dispose().
 */
#include "logic/service_registry.h"

#include "logic/activity_tracker.h"
#include "logic/app_manager.h"
#include "logic/capture/pending_photo_copy.h"
#include "logic/device/device_manager.h"
#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/odoo_product_category_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/retakes/order_retake_manager.h"
#include "logic/returns/rma_manager.h"
#include "logic/session/backend_session_id.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/secure_credentials_store.h"
#include "logic/settings_manager.h"
#include "logic/update/desktop_update_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "platform/secret_store.h"

#include <QLoggingCategory>

#include <QNetworkAccessManager>

Q_LOGGING_CATEGORY(lcServiceRegistry, "qorb.service_registry")

namespace {

// Built at first use with the backend client's address of that moment; the manager
// follows OdooManager's session from then on, across later logins.
std::unique_ptr<OrderProcessFileUploadManager> makeOrderProcessFileUploadManager()
{
    // OdooManager must already have a client here, because its address is read through
    // odooClient(). The address is fixed at this moment, while the session id is handed over as a
    // function, so the api can ask for the id that is current at the time of use.
    auto api = std::make_unique<HttpOrderProcessFileUploadApi>(std::make_unique<QNetworkAccessManager>(),
        QUrl(odoo().odooClient()->baseAddress()), currentBackendSessionId);
    // Fetching the file store and the order wizard here creates them if they do not exist yet. The
    // tracker is looked up inside the callback instead, at each event, so this factory does not
    // create it.
    return std::make_unique<OrderProcessFileUploadManager>(std::move(api), _get<ManagedUploadFileStore>(),
        currentBackendSessionId, listenBackendSessionId,
        [](const QString &name, const Json &parameters) { activityTracker().trackEvent(name, parameters); },
        orderWizard());
}

// The copies of confirmed photos that a program closed in their middle are finished before the
// retake reconciliation (both upload managers are ready by then), which then sends them.
QCoro::Task<void> finishPhotoCopiesThenReconcileRetakes()
{
    // Stays empty when the copying throws, so a failed recovery names no photos as lost and still
    // goes on to the reconciliation.
    QStringList lost;
    try {
        lost = co_await finishPendingPhotoCopies();
    } catch (const std::exception &e) {
        // No photo folder: the reconciliation below says so as it always has.
        qCWarning(lcServiceRegistry) << "The photo copies of an earlier run cannot be finished:" << e.what();
    }
    // Set only when something was lost, so an empty result leaves the value already held there
    // untouched.
    if (!lost.isEmpty())
        app().photosToChooseAgain().set(lost);
    // Stands outside the try block: an exception from the reconciliation reaches whoever awaits
    // this task, unlike a std::exception from the copying, which is only logged.
    co_await orderStepMediaRetakeManager().reconcilePendingUploads();
}

} // namespace

// Has to run before the getters below are used. It only stores factories, so the managers'
// constructors run later, at first use.
void registerSingletons(const QString &managedUploadFolder)
{
    auto &locator = qorb::ServiceLocator::instance();
    locator.registerLazySingleton<AppManager>([] {
        auto manager = std::make_unique<AppManager>();
        // The hooks are filled before the manager is handed to the locator, so callers of app()
        // get it with its hooks set. Creating AppManager creates none of the upload managers: each
        // hook fetches its manager only when it is invoked.
        StartupUploadHooks &hooks = manager->uploadHooks();
        hooks.stepMediaInit = [] { return orderStepMediaManager().init(); };
        hooks.stepMediaReconcilePendingUploads = [] { return orderStepMediaManager().reconcilePendingUploads(); };
        hooks.retakeMediaInit = [] { return orderStepMediaRetakeManager().init(); };
        // Goes through the coroutine above instead of calling the retake manager directly, which
        // puts the unfinished photo copies in front of the reconciliation.
        hooks.retakeMediaReconcilePendingUploads = [] { return finishPhotoCopiesThenReconcileRetakes(); };
        hooks.recoverPendingWork = [] { return orderProcessFileUploadManager().recoverPendingWork(); };
        return manager;
    });
    locator.registerLazySingleton<DeviceManager>([] { return std::make_unique<DeviceManager>(); });
    locator.registerLazySingleton<ActivityTracker>([] { return std::make_unique<ActivityTracker>(); });
    locator.registerLazySingleton<DesktopUpdateManager>(
        [] {
            return std::make_unique<DesktopUpdateManager>(
                [](const QString &name, const Json &parameters) { activityTracker().trackEvent(name, parameters); });
        },
        [](DesktopUpdateManager &manager) { manager.dispose(); });
    locator.registerLazySingleton<SettingsManager>([] { return std::make_unique<SettingsManager>(); });
    // The credentials store receives the keychain backend as a unique_ptr and so becomes its
    // owner.
    locator.registerLazySingleton<SecureCredentialsStore>(
        [] { return std::make_unique<SecureCredentialsStore>(std::make_unique<KeychainSecretStore>()); });
    locator.registerLazySingleton<FirebaseManager>([] { return std::make_unique<FirebaseManager>(); });
    locator.registerLazySingleton<OdooManager>([] { return std::make_unique<OdooManager>(); });
    locator.registerLazySingleton<OdooProductCategoryManager>([] { return std::make_unique<OdooProductCategoryManager>(); });
    locator.registerLazySingleton<OdooProductManager>([] { return std::make_unique<OdooProductManager>(); });
    locator.registerLazySingleton<OdooOrderManager>([] { return std::make_unique<OdooOrderManager>(); });
    locator.registerLazySingleton<OdooOrderCustomerStatusManager>(
        [] { return std::make_unique<OdooOrderCustomerStatusManager>(); });
    locator.registerLazySingleton<OrderWizardManager>([] { return std::make_unique<OrderWizardManager>(); });
    locator.registerLazySingleton<StepMediaTransfers>([] { return std::make_unique<StepMediaTransfers>(); });
    // The second callback gives the manager a dispose() call; managers registered without one get
    // no such call from here.
    locator.registerLazySingleton<OrderStepMediaManager>([] { return std::make_unique<OrderStepMediaManager>(); },
                                                         [](OrderStepMediaManager &m) { m.dispose(); });
    locator.registerLazySingleton<OrderStepMediaRetakeManager>(
        [] { return std::make_unique<OrderStepMediaRetakeManager>(); },
        [](OrderStepMediaRetakeManager &m) { m.dispose(); });
    // The folder is captured by value because the factory runs after this function has returned,
    // when the reference parameter may no longer refer to a living string.
    locator.registerLazySingleton<ManagedUploadFileStore>(
        [managedUploadFolder] { return std::make_unique<ManagedUploadFileStore>(managedUploadFolder); });
    // Passes the function itself without calling it, so the client's address is read at the first
    // orderProcessFileUploadManager() call and not during registration.
    locator.registerLazySingleton<OrderProcessFileUploadManager>(makeOrderProcessFileUploadManager);
    locator.registerLazySingleton<OrderRetakeManager>([] { return std::make_unique<OrderRetakeManager>(); });
    locator.registerLazySingleton<RmaManager>([] { return std::make_unique<RmaManager>(); });
}

// The getters return references to instances the locator holds, so callers must not delete them. A
// first call may run a factory, and that factory may fetch further managers. Two factories must
// therefore not fetch each other while they are building.
AppManager &app() { return _get<AppManager>(); }
DeviceManager &deviceManager() { return _get<DeviceManager>(); }
ActivityTracker &activityTracker() { return _get<ActivityTracker>(); }
DesktopUpdateManager &desktopUpdateManager() { return _get<DesktopUpdateManager>(); }
SettingsManager &settings() { return _get<SettingsManager>(); }
SecureCredentialsStore &credentialsStore() { return _get<SecureCredentialsStore>(); }
FirebaseManager &firebase() { return _get<FirebaseManager>(); }
OdooManager &odoo() { return _get<OdooManager>(); }
OdooProductCategoryManager &productCategoryManager() { return _get<OdooProductCategoryManager>(); }
OdooProductManager &productManager() { return _get<OdooProductManager>(); }
OdooOrderManager &orderManager() { return _get<OdooOrderManager>(); }
OdooOrderCustomerStatusManager &customerStatus() { return _get<OdooOrderCustomerStatusManager>(); }
OrderWizardManager &orderWizard() { return _get<OrderWizardManager>(); }
StepMediaTransfers &stepMediaTransfers() { return _get<StepMediaTransfers>(); }
OrderStepMediaManager &orderStepMediaManager() { return _get<OrderStepMediaManager>(); }
OrderStepMediaRetakeManager &orderStepMediaRetakeManager() { return _get<OrderStepMediaRetakeManager>(); }
OrderProcessFileUploadManager &orderProcessFileUploadManager() { return _get<OrderProcessFileUploadManager>(); }
OrderRetakeManager &retakeManager() { return _get<OrderRetakeManager>(); }
RmaManager &rmaManager() { return _get<RmaManager>(); }
