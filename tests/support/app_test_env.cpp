/*
 * Gives one test its own folders, backend address and service registry through process-wide state.
 * The constructor sets the environment variables, flavour and preference path first, then
 * registerAll() fills the registry and hooks the activity sink and login route handler to this
 * object. restart() drops the registry and the open stores and registers again, while secrets
 * survive because _secrets shares their store with each new SharedSecretStore. The destructor
 * undoes the hooks and restores the previous data home.
 */
#include "app_test_env.h"

#include "flavors/flavor.h"
#include "logic/activity_tracker.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/secure_credentials_store.h"
#include "logic/settings_manager.h"
#include "platform/object_store/object_store.h"
#include "platform/preference_store.h"
#include "platform/secret_store.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
// Hands every operation to a store that outlives one registry.
class SharedSecretStore : public SecretStore {
public:
    explicit SharedSecretStore(std::shared_ptr<MemorySecretStore> store) : _store(std::move(store)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return _store->read(key); }
    QCoro::Task<void> write(QString key, QString value) override { return _store->write(key, value); }
    QCoro::Task<void> remove(QString key) override { return _store->remove(key); }

private:
    std::shared_ptr<MemorySecretStore> _store;
};
} // namespace


AppTestEnv::AppTestEnv(const QString &backendUrl) : AppTestEnv(backendUrl, QString()) {}

std::unique_ptr<AppTestEnv> AppTestEnv::started(const QString &backendUrl)
{
    auto env = std::make_unique<AppTestEnv>(backendUrl);
    waitTask(settings().load());
    odoo().init();
    return env;
}

// An empty root means the environment's own temporary folder; _dir is declared before _root, so
// its path already exists here. A given root is used as it stands, which lets two environments
// share folders.
AppTestEnv::AppTestEnv(const QString &backendUrl, const QString &root)
    : _root(root.isEmpty() ? _dir.path() : root), _secrets(std::make_shared<MemorySecretStore>())
{
    _previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataFolder().toUtf8());
    F::appFlavor = Flavor::flavor_dev_local;
    qputenv("QORB_BACKEND_URL", backendUrl.toUtf8());
    PreferenceStore::setDefaultFilePath(preferenceFile());
    PreferenceStore::resetInstanceForTesting();
    registerAll();
}

AppTestEnv::~AppTestEnv()
{
    // Both hooks capture this object, so they are cleared before its members go.
    ActivityTracker::setSinkForTesting({});
    OdooManager::setLoginRouteHandler({});
    qorb::ServiceLocator::instance().reset();
    qorb::ObjectStore::closeAllInstances();
    PreferenceStore::resetInstanceForTesting();
    qputenv("XDG_DATA_HOME", _previousDataHome);
}

QString AppTestEnv::dataFolder() const
{
    return _root + QStringLiteral("/data");
}

QString AppTestEnv::preferenceFile() const
{
    return _root + QStringLiteral("/shared_preferences.json");
}

void AppTestEnv::registerAll()
{
    registerSingletons(_root + QStringLiteral("/uploads"));
    // The factory outlives this call, so it holds its own share of the secret store instead of
    // capturing this object.
    auto secrets = _secrets;
    qorb::ServiceLocator::instance().registerLazySingleton<SecureCredentialsStore>([secrets] {
        return std::make_unique<SecureCredentialsStore>(std::make_unique<SharedSecretStore>(secrets));
    });
    ActivityTracker::setSinkForTesting(
        [this](const QString &name, const Json &parameters) { events.emplace_back(name, parameters); });
    OdooManager::setLoginRouteHandler([this] { ++loginRoutePushes; });
}

// Clears the recorded events but leaves loginRoutePushes counting on across the restart.
void AppTestEnv::restart()
{
    qorb::ServiceLocator::instance().reset();
    qorb::ObjectStore::closeAllInstances();
    PreferenceStore::resetInstanceForTesting();
    events.clear();
    registerAll();
}

std::vector<QString> AppTestEnv::eventNames() const
{
    std::vector<QString> names;
    for (const auto &e : events)
        names.push_back(e.first);
    return names;
}
