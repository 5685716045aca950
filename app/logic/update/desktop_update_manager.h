#pragma once

#include "logic/update/desktop_update_appcast.h"
#include "platform/json.h"
#include "platform/observable.h"
#include "platform/shared_operation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// Reads the published appcast, offers the newest acceptable Windows release, and hands its
// installation to the host over "com.qorb.app/desktop_updates". A failed hand-off leaves a
// short diagnostic, also stored in the preferences.
class DesktopUpdateManager : public QObject {
    Q_OBJECT
public:
    using EventSink = std::function<void(const QString &name, const Json &parameters)>;
    using PackageVersion = std::function<QString()>;
    using FetchFeed = std::function<QCoro::Task<QString>(QUrl feed)>;
    using NativeInstall = std::function<QCoro::Task<void>(QString feedUrl, QString version, QString flavor)>;

    static constexpr const char *kChannelName = "com.qorb.app/desktop_updates";
    static constexpr const char *kCheckFailedText = "Updates could not be checked. Please try again.";
    static constexpr const char *kInstallFailedText
        = "The update could not be started. Please retry. If it continues to fail, contact support.";
    static constexpr std::chrono::milliseconds kFeedTimeout{8'000};
    // The host answers "install" only once the installer started or the attempt failed.
    static constexpr std::chrono::milliseconds kInstallReplyTimeout{30 * 60'000};

    explicit DesktopUpdateManager(EventSink eventSink = {});
    ~DesktopUpdateManager() override;

    qorb::Observable<std::optional<DesktopUpdate>> &availableUpdate() { return _availableUpdate; }
    qorb::Observable<bool> &installing() { return _installing; }
    qorb::Observable<std::optional<QString>> &error() { return _error; }
    qorb::Observable<std::optional<QString>> &diagnostic() { return _diagnostic; }

    // One update check; a second call while one runs joins it.
    QCoro::Task<void> check();
    // One hand-off of the offered release to the host; a second call while one runs joins it.
    QCoro::Task<void> install();
    // Ends the manager: later checks and installs do nothing, running ones publish nothing.
    void dispose();
    bool isDisposed() const { return _disposed; }

    // Replaceable operations (tests swap them).
    PackageVersion _packageVersion;
    FetchFeed _fetchFeed;
    NativeInstall _nativeInstall;

    // The feed address: the build's feed base followed by "windows/appcast.xml".
    static QUrl _feed();
    static QString _diagnosticKey();
    // Formatted diagnostic, or nothing for a record that breaks its rules.
    static std::optional<QString> _diagnosticText(const Json &record);
    // The record stored for a failed hand-off.
    static Json _diagnosticRecord(const std::exception_ptr &failure, const QString &version);

    // GET of the feed: status 200 only, at most kAppcastMaxBytes, strict UTF-8, the whole
    // fetch bounded by `timeout`.
    static QCoro::Task<QString> fetchFeedText(QUrl feed, std::chrono::milliseconds timeout = kFeedTimeout);
    static QString defaultPackageVersion();
    static QCoro::Task<void> hostInstall(QString feedUrl, QString version, QString flavor);

private:
    QCoro::Task<void> _check();
    QCoro::Task<void> _install();
    void _restoreDiagnostic();
    void _saveDiagnostic(const std::exception_ptr &failure, const QString &version);
    static void _storeDiagnostic(const Json &record);
    void _event(const QString &name, const QString &result, const std::optional<QString> &targetVersion = {});

    EventSink _eventSink;
    qorb::Observable<std::optional<DesktopUpdate>> _availableUpdate;
    qorb::Observable<bool> _installing{false};
    qorb::Observable<std::optional<QString>> _error;
    qorb::Observable<std::optional<QString>> _diagnostic;
    qorb::SharedOperation<void> _checking;
    qorb::SharedOperation<void> _installingOperation;
    bool _disposed = false;
};
