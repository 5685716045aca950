#pragma once

#include "platform/secret_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// Login and password of the last successful credential login, kept in the secret store
// so that an expired session can be renewed without asking. No operation fails to its caller:
// store errors are logged as warnings.
class SecureCredentialsStore {
public:
    static constexpr const char *userKey = "odoo_user";
    static constexpr const char *passwordKey = "odoo_pass";

    explicit SecureCredentialsStore(std::unique_ptr<SecretStore> store);

    // (login, password); both absent when the store fails.
    QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> read();
    // Writes the login, then the password; stops at the first failure.
    QCoro::Task<void> save(QString login, QString password);
    // The same without waiting: a secret service that is slow or absent may take its whole
    // time-out. The next clear() waits for it.
    void saveInBackground(QString login, QString password);
    // Deletes the login, then the password (after a save still running); stops at the first failure.
    QCoro::Task<void> clear();
    // True when both are stored and not empty.
    QCoro::Task<bool> hasCredentials();

private:
    bool _unreachable(const char *operation) const;

    std::unique_ptr<SecretStore> _store;
    std::optional<QCoro::Task<void>> _pendingSave;
};
