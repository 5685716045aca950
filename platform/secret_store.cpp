#include "platform/secret_store.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcSecretStore, "qorb.secret_store")

namespace {

// Runs a started job and waits for it under the time-out. The job deletes itself when it
// finishes, also after a time-out, so a late answer never touches freed memory.
QCoro::Task<QKeychain::Job *> awaitJob(QKeychain::Job *job, std::chrono::milliseconds timeout, const char *what)
{
    QPointer<QKeychain::Job> guard(job);
    job->setAutoDelete(true);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeout);
    if (!finished || !guard)
        throw SecretStoreError(std::string("Secret store ") + what + " timed out");
    co_return guard.data();
}

[[noreturn]] void fail(const char *what, QKeychain::Job *job)
{
    throw SecretStoreError(std::string("Secret store ") + what + " failed: " + job->errorString().toStdString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : _service(std::move(service)), _timeout(timeout)
{
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    QKeychain::Job *done = co_await awaitJob(job, _timeout, "read");
    if (done->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (done->error() != QKeychain::NoError)
        fail("read", done);
    co_return static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    QKeychain::Job *done = co_await awaitJob(job, _timeout, "write");
    if (done->error() != QKeychain::NoError)
        fail("write", done);
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    QKeychain::Job *done = co_await awaitJob(job, _timeout, "delete");
    if (done->error() != QKeychain::NoError && done->error() != QKeychain::EntryNotFound)
        fail("delete", done);
}

void MemorySecretStore::failOnOperation(int n)
{
    _failAt = n > 0 ? _operations + n : 0;
}

void MemorySecretStore::setFailAlways(bool fail)
{
    _failAlways = fail;
}

void MemorySecretStore::_countAndMaybeFail(const char *what)
{
    ++_operations;
    if (_failAlways || _operations == _failAt)
        throw SecretStoreError(std::string("Secret store ") + what + " failed: simulated failure");
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    _countAndMaybeFail("read");
    const auto it = _entries.find(key);
    if (it == _entries.end())
        co_return std::nullopt;
    // A copy: QCoro 0.8 moves from an lvalue handed to co_return.
    co_return std::optional<QString>(it->second);
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value)
{
    _countAndMaybeFail("write");
    _entries[key] = value;
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key)
{
    _countAndMaybeFail("delete");
    _entries.erase(key);
    co_return;
}
