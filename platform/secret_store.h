#pragma once

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcSecretStore)

// A failure of the operating system's secret store.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text secrets by key. A missing entry reads as nullopt; removing a missing entry succeeds.
// Failures throw SecretStoreError.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // Empty, or why every operation would fail now without even trying (for the system
    // store: no session bus). A caller can skip an attempt that cannot succeed; the
    // operations themselves still fail as they would.
    virtual QString unreachableReason() const { return {}; }
};

// The operating system's secret store (Secret Service on Linux). Nothing is ever kept
// in plain text: without a working secret service every operation fails.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    explicit KeychainSecretStore(QString service = QStringLiteral("com.qorb.app"),
                                 std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QString unreachableReason() const override;

private:
    QString _service;
    std::chrono::milliseconds _timeout;
};

// In-memory secrets for tests and fakes; can be told to fail.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The n-th operation from now (1 = the next one) fails; 0 turns it off.
    void failOnOperation(int n);
    // Every operation fails while set.
    void setFailAlways(bool fail);
    // Reported by unreachableReason() while not empty; the operations still work.
    void setUnreachableReason(QString reason) { _unreachableReason = std::move(reason); }
    QString unreachableReason() const override { return _unreachableReason; }

    int operationCount() const { return _operations; }
    const std::map<QString, QString> &entries() const { return _entries; }

private:
    void _countAndMaybeFail(const char *what);

    std::map<QString, QString> _entries;
    int _operations = 0;
    int _failAt = 0;
    bool _failAlways = false;
    QString _unreachableReason;
};
