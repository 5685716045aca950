#pragma once

#include "platform/json.h"

#include "wait_task.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class MemorySecretStore;

// A fresh application environment for one test: flavour, backend address, data folder,
// preference file, registry with an in-memory secret store, and a record of activity events.
class AppTestEnv {
public:
    explicit AppTestEnv(const QString &backendUrl);
    // Over the folders of another environment, as a second process of the same user.
    AppTestEnv(const QString &backendUrl, const QString &root);
    ~AppTestEnv();

    // A fresh environment with its settings loaded and its session manager started, as the
    // program starts.
    static std::unique_ptr<AppTestEnv> started(const QString &backendUrl);

    // Simulates a restart: a new registry and closed stores over the same data folder,
    // preference file and secret store.
    void restart();

    // The test's own data folder ($XDG_DATA_HOME while the environment lives).
    QString dataFolder() const;
    // Holds the data folder, the preference file and the upload folder.
    QString root() const { return _root; }

    MemorySecretStore &secrets() { return *_secrets; }
    QString preferenceFile() const;
    std::vector<std::pair<QString, Json>> events;
    std::vector<QString> eventNames() const;
    int loginRoutePushes = 0;

private:
    void registerAll();
    QTemporaryDir _dir;
    QString _root;
    QByteArray _previousDataHome;
    std::shared_ptr<MemorySecretStore> _secrets;
};

