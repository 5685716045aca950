#pragma once

#include "platform/json.h"

#include "wait_task.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class MemorySecretStore;

// A fresh application environment for one test: flavour, backend address, preference
// file, registry with an in-memory secret store, and a record of activity events.
class AppTestEnv {
public:
    explicit AppTestEnv(const QString &backendUrl);
    ~AppTestEnv();

    // Simulates a restart: a new registry over the same preference file and secret store.
    void restart();

    MemorySecretStore &secrets() { return *_secrets; }
    QString preferenceFile() const;
    std::vector<std::pair<QString, Json>> events;
    std::vector<QString> eventNames() const;
    int loginRoutePushes = 0;

private:
    void registerAll();
    QTemporaryDir _dir;
    std::shared_ptr<MemorySecretStore> _secrets;
};

