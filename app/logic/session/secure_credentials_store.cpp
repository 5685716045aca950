/*
 * Moves one login and password pair in and out of a SecretStore and turns store failures into log
 * lines, so that callers see only an absent pair or a finished task. Reading, saving and clearing
 * first ask whether the store is reachable and end early if it is not. A save started in the
 * background leaves its task in _pendingSave; clearing takes that task out and waits for it before
 * deleting, so a late write cannot bring the pair back.
 */
#include "logic/session/secure_credentials_store.h"

#include "platform/detached_task.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCredentials, "qorb.credentials")

namespace {
// The error's type and text only; never a stored value.
void logFailure(const char *operation, const std::exception_ptr &error)
{
    qCWarning(lcCredentials).noquote() << "Secure credential" << operation << "failed:"
                                       << qorb::exceptionTypeName(error) << qorb::exceptionText(error);
}
} // namespace

// A store that cannot be reached is reported as its failure would be, without an attempt
// (and the error raised and unwound for it) on every sign-in.
bool SecureCredentialsStore::_unreachable(const char *operation) const
{
    // An empty reason stands for a reachable store; other text is logged in place of the error
    // that the attempt would have raised.
    const QString reason = _store->unreachableReason();
    if (reason.isEmpty())
        return false;
    qCWarning(lcCredentials).noquote() << "Secure credential" << operation << "failed:" << reason;
    return true;
}

SecureCredentialsStore::SecureCredentialsStore(std::unique_ptr<SecretStore> store) : _store(std::move(store)) {}

QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> SecureCredentialsStore::read()
{
    if (_unreachable("read"))
        co_return std::make_pair(std::optional<QString>(), std::optional<QString>());
    std::exception_ptr error;
    try {
        auto login = co_await _store->read(QString::fromLatin1(userKey));
        // Both reads share one try block: if the password read throws, the login already read is
        // dropped too. A key that is merely absent does not throw, so one half alone can still
        // come back.
        auto password = co_await _store->read(QString::fromLatin1(passwordKey));
        co_return std::make_pair(std::move(login), std::move(password));
    } catch (...) {
        error = std::current_exception();
    }
    logFailure("read", error);
    co_return std::make_pair(std::optional<QString>(), std::optional<QString>());
}

QCoro::Task<void> SecureCredentialsStore::save(QString login, QString password)
{
    if (_unreachable("save"))
        co_return;
    try {
        co_await _store->write(QString::fromLatin1(userKey), login);
        co_await _store->write(QString::fromLatin1(passwordKey), password);
    } catch (...) {
        logFailure("save", std::current_exception());
    }
}

void SecureCredentialsStore::saveInBackground(QString login, QString password)
{
    // A QCoro task starts running when it is called, so the save is already under way here. The
    // strings were passed by value and live in its frame until the last write.
    _pendingSave = save(std::move(login), std::move(password));
}

QCoro::Task<void> SecureCredentialsStore::clear()
{
    if (_pendingSave) {
        // Cleared after a save still on its way, never before it.
        QCoro::Task<void> pending = std::move(*_pendingSave);
        // Emptied before the wait, so that a save started while this one is awaited gets the slot
        // to itself and is not wiped afterwards.
        _pendingSave.reset();
        co_await std::move(pending);
    }
    if (_unreachable("clear"))
        co_return;
    try {
        co_await _store->remove(QString::fromLatin1(userKey));
        co_await _store->remove(QString::fromLatin1(passwordKey));
    } catch (...) {
        logFailure("clear", std::current_exception());
    }
}

QCoro::Task<bool> SecureCredentialsStore::hasCredentials()
{
    // A store failure reaches this point as two absent values and therefore counts as no
    // credentials.
    const auto [login, password] = co_await read();
    co_return login && !login->isEmpty() && password && !password->isEmpty();
}
