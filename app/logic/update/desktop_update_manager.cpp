/*
 * Runs the two update flows, check and install, as coroutines whose results go out through the
 * observables and the event sink. A check restores any stored diagnostic, fetches the feed and
 * lets selectDesktopUpdate() compare it with the running version; the offer it publishes is what
 * an install later passes to the host. A failed install is reduced to a small record built from
 * fixed names, which is shown and stored for the next run. The manager can be disposed or deleted
 * while a flow waits, so both flows test the QPointer and then _disposed before they publish
 * anything after a wait.
 */
#include "logic/update/desktop_update_manager.h"

#include "flavor_config.h"
#include "flavors/flavor.h"
#include "platform/bounded_reply.h"
#include "platform/channels.h"
#include "platform/network_access.h"
#include "platform/preference_store.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// _diagnosticRecord() replaces a code outside this list with "unknown_failure", while
// _diagnosticText() rejects such a record, so dropping a name here also hides diagnostics already
// stored with it. The array size must match the names: a larger one leaves null pointers for
// listed() to compare.
constexpr std::array<const char *, 11> kOutcomeCodes = {
    "candidate_changed",      "installer_launch_failed", "native_update_failed",   "update_cancelled",
    "update_not_found",       "update_in_progress",      "updater_restart_required", "invalid_update_request",
    "signing_key_missing",    "updater_unavailable",     "unknown_failure"};
constexpr std::array<const char *, 12> kStageNames = {
    "local_path",      "open_file",     "file_information",      "file_attributes",   "metadata_size",
    "metadata_read",   "metadata_translations", "product_version", "flavor_identity", "commercial_version",
    "create_process",  "native_callback"};

// The largest unsigned 32-bit value, 2^32 - 1, held in 64 bits so that the range tests need no
// sign conversion.
constexpr qint64 kMaxWin32Error = 4294967295LL;
// Counted in UTF-16 units of the stored text: 1024 still passes, 1025 is ignored without being
// parsed.
constexpr int kMaxStoredDiagnostic = 1024;

template<std::size_t N>
bool listed(const std::array<const char *, N> &names, const std::string &value)
{
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return value == n; });
}

// A failure of the feed request itself (status, time-out, transport).
class FeedStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

// The three operations start as the real ones and can be replaced before the first check. The feed
// fetch needs a lambda because fetchFeedText() has a second, defaulted parameter that the
// one-argument FetchFeed signature cannot supply.
DesktopUpdateManager::DesktopUpdateManager(EventSink eventSink)
    : _packageVersion(&DesktopUpdateManager::defaultPackageVersion)
    , _fetchFeed([](QUrl feed) { return fetchFeedText(std::move(feed)); })
    , _nativeInstall(&DesktopUpdateManager::hostInstall)
    , _eventSink(std::move(eventSink))
{
}

DesktopUpdateManager::~DesktopUpdateManager() = default;

QUrl DesktopUpdateManager::_feed()
{
    // The parts are joined as plain text, so the base must bring its own trailing slash.
    return QUrl(F::updateFeedBase() + QStringLiteral("windows/appcast.xml"));
}

QString DesktopUpdateManager::_diagnosticKey()
{
    return QStringLiteral("desktop_update_diagnostic.flavor_prod");
}

QString DesktopUpdateManager::defaultPackageVersion()
{
    return QStringLiteral(QORB_APP_VERSION);
}

void DesktopUpdateManager::dispose()
{
    // Only raises the flag: a waiting flow still runs on and finds it afterwards. The observables
    // keep their last values, so installing() stays true if an install was under way.
    _disposed = true;
}

QCoro::Task<void> DesktopUpdateManager::check()
{
    // A disposed manager returns a finished task and does not join a check still running. The
    // lambda captures nothing, because its closure is gone once this statement ends.
    if (_disposed)
        return []() -> QCoro::Task<void> { co_return; }();
    return _checking.run([this] { return _check(); });
}

QCoro::Task<void> DesktopUpdateManager::install()
{
    if (_disposed || !_availableUpdate.value())
        return []() -> QCoro::Task<void> { co_return; }();
    return _installingOperation.run([this] { return _install(); });
}

QCoro::Task<void> DesktopUpdateManager::_check()
{
    QPointer<DesktopUpdateManager> self(this);
    // Comes before the feed request, so an earlier install failure is shown even when this check
    // fails.
    _restoreDiagnostic();
    if (_disposed)
        co_return;

    std::exception_ptr failure;
    try {
        // A missing flavor or an unreadable own version throws inside the try, and so ends in the
        // same error text and "failed" event as a broken feed.
        if (!F::appFlavor)
            throw std::logic_error("Missing app flavor");
        const AppcastVersion own = AppcastVersion::parse(_packageVersion());
        const QUrl feed = _feed();
        const QString text = co_await _fetchFeed(feed);
        // This test must precede every use of a member: after the wait the object may be deleted,
        // and then even _disposed cannot be read.
        if (!self)
            co_return;
        const std::optional<DesktopUpdate> offer = selectDesktopUpdate(text, own, feed);
        if (_disposed)
            co_return;
        // An empty offer is published too and withdraws an earlier one. A failed check does not
        // get here, so the previous offer stays installable.
        _availableUpdate.set(offer);
        _error.set(std::nullopt);
        const QString result = !offer ? QStringLiteral("clear")
                                      : (offer->critical ? QStringLiteral("critical") : QStringLiteral("optional"));
        _event(QStringLiteral("desktop_update_check"), result,
               offer ? std::optional<QString>(offer->version) : std::nullopt);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The cause goes to the log only; users see the fixed text. Rethrowing inside the lambda
    // recovers the message, with a fallback for exceptions not derived from std::exception.
    qCWarning(lcDesktopUpdate).noquote() << "Update check failed:" << QString::fromStdString([&] {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            return std::string(e.what());
        } catch (...) {
            return std::string("unknown error");
        }
    }());
    if (_disposed)
        co_return;
    _error.set(QString::fromLatin1(kCheckFailedText));
    _event(QStringLiteral("desktop_update_check"), QStringLiteral("failed"));
}

QCoro::Task<void> DesktopUpdateManager::_install()
{
    QPointer<DesktopUpdateManager> self(this);
    const std::optional<DesktopUpdate> offer = _availableUpdate.value();
    if (!offer || !F::appFlavor)
        co_return;
    // Copied before the wait: a check may run alongside an install and replace the offer, and the
    // version is still needed for the diagnostic if the manager is gone.
    const QString version = offer->version;
    _installing.set(true);
    _error.set(std::nullopt);
    _event(QStringLiteral("desktop_update_install"), QStringLiteral("requested"), version);

    std::exception_ptr failure;
    try {
        co_await _nativeInstall(_feed().toString(), version, flavorName(*F::appFlavor));
    } catch (...) {
        failure = std::current_exception();
    }

    if (!self) {
        // The manager is gone; the failed hand-off is still kept for the next run.
        if (failure)
            _storeDiagnostic(_diagnosticRecord(failure, version));
        co_return;
    }
    if (!failure) {
        if (!_disposed)
            _event(QStringLiteral("desktop_update_install"), QStringLiteral("handoff"), version);
    } else {
        // Runs even after dispose(): the record is still logged and stored, and only the
        // publishing is held back.
        _saveDiagnostic(failure, version);
        if (!_disposed) {
            _error.set(QString::fromLatin1(kInstallFailedText));
            _event(QStringLiteral("desktop_update_install"), QStringLiteral("failed"), version);
        }
    }
    if (!_disposed)
        _installing.set(false);
}

QCoro::Task<void> DesktopUpdateManager::hostInstall(QString feedUrl, QString version, QString flavor)
{
    qorb::EncodableMap arguments;
    arguments.set("feedUrl", feedUrl.toStdString());
    arguments.set("expectedVersion", version.toStdString());
    arguments.set("flavor", flavor.toStdString());
    // Three outcomes are possible: success returns, a host error is rethrown with the code and
    // details that _diagnosticRecord() reads, and any other response becomes a plain
    // runtime_error, which is recorded as "unknown_failure".
    const qorb::MethodResponse response
        = co_await qorb::invokeHostMethod(kChannelName, "install", arguments, kInstallReplyTimeout);
    if (response.isSuccess())
        co_return;
    if (response.isError())
        throw qorb::HostMethodError(response.code, response.message, response.details);
    throw std::runtime_error("No handler for \"install\" on " + std::string(kChannelName));
}

// Keeps only known names and an in-range number, so free text from the host never reaches the
// record. For example, code "native_update_failed" with details {stage: "create_process",
// win32_error: 5} is kept whole; with win32_error -1 the number is left out, and an unknown stage
// becomes "native_callback".
Json DesktopUpdateManager::_diagnosticRecord(const std::exception_ptr &failure, const QString &version)
{
    std::string code;
    const qorb::EncodableValue *details = nullptr;
    qorb::EncodableValue detailsHolder;
    try {
        std::rethrow_exception(failure);
    } catch (const qorb::HostMethodError &e) {
        code = e.code;
        // Held outside the handler, because the caught exception may not outlive it.
        detailsHolder = e.details;
        details = &detailsHolder;
    } catch (...) {
    }

    Json record = Json::object();
    record["target_version"] = qorb::json::toStd(version);
    record["code"] = listed(kOutcomeCodes, code) ? code : std::string("unknown_failure");
    std::string stage = "native_callback";
    std::optional<qint64> win32Error;
    if (details && details->isMap()) {
        if (const auto *s = details->asMap().find("stage"); s && s->isString() && listed(kStageNames, s->asString()))
            stage = s->asString();
        if (const auto *w = details->asMap().find("win32_error"); w) {
            if (const auto n = w->integerValue(); n && *n >= 0 && *n <= kMaxWin32Error)
                win32Error = *n;
        }
    }
    record["stage"] = stage;
    if (win32Error)
        record["win32_error"] = *win32Error;
    return record;
}

void DesktopUpdateManager::_saveDiagnostic(const std::exception_ptr &failure, const QString &version)
{
    const Json record = _diagnosticRecord(failure, version);
    const std::optional<QString> text = _diagnosticText(record);
    if (!_disposed)
        _diagnostic.set(text);
    qCWarning(lcDesktopUpdate).noquote() << "Windows update handoff failed:" << text.value_or(QString());
    _storeDiagnostic(record);
}

// Static, so that _install() can call it after the manager is deleted. A storage error is logged
// and goes no further; each new record replaces the previous one under the same key.
void DesktopUpdateManager::_storeDiagnostic(const Json &record)
{
    try {
        PreferenceStore::instance().setString(_diagnosticKey(), qorb::json::dumpString(record));
    } catch (const std::exception &e) {
        qCWarning(lcDesktopUpdate) << "Cannot store the update diagnostic:" << e.what();
    }
}

// Checks every field again because the record may come from the preferences rather than from
// _diagnosticRecord(). One bad field rejects the whole record, but a missing or null win32_error
// only drops the last line of the text.
std::optional<QString> DesktopUpdateManager::_diagnosticText(const Json &record)
{
    if (!record.is_object())
        return std::nullopt;
    const auto field = [&](const char *key) -> const Json * {
        auto it = record.find(key);
        return it == record.end() ? nullptr : &*it;
    };
    const Json *version = field("target_version");
    const Json *code = field("code");
    const Json *stage = field("stage");
    const Json *win32 = field("win32_error");
    if (!version || !version->is_string() || !code || !code->is_string() || !stage || !stage->is_string())
        return std::nullopt;
    const QString versionText = qorb::json::toQString(version->get<std::string>());
    if (versionText.size() > 64)
        return std::nullopt;
    try {
        AppcastVersion::parse(versionText);
    } catch (const AppcastFormatError &) {
        return std::nullopt;
    }
    if (!listed(kOutcomeCodes, code->get<std::string>()) || !listed(kStageNames, stage->get<std::string>()))
        return std::nullopt;
    std::optional<qint64> win32Error;
    if (win32 && !win32->is_null()) {
        // A fresh record holds a signed number, while the same number parsed back from storage is
        // unsigned. is_number_integer() accepts both, so the unsigned case has to be tested first.
        if (win32->is_number_unsigned()) {
            if (win32->get<std::uint64_t>() > std::uint64_t(kMaxWin32Error))
                return std::nullopt;
            win32Error = qint64(win32->get<std::uint64_t>());
        } else if (win32->is_number_integer()) {
            const qint64 n = win32->get<qint64>();
            if (n < 0 || n > kMaxWin32Error)
                return std::nullopt;
            win32Error = n;
        } else {
            return std::nullopt;
        }
    }
    QString text = QStringLiteral("Target: ") + versionText + QStringLiteral("\nOutcome: ")
        + qorb::json::toQString(code->get<std::string>()) + QStringLiteral("\nStage: ")
        + qorb::json::toQString(stage->get<std::string>());
    if (win32Error)
        text += QStringLiteral("\nWindows error: ") + QString::number(*win32Error);
    return text;
}

void DesktopUpdateManager::_restoreDiagnostic()
{
    // A diagnostic already present, such as one from an install in this run, is not overwritten by
    // the stored one.
    if (!F::appFlavor || _diagnostic.value())
        return;
    try {
        const std::optional<QString> stored = PreferenceStore::instance().getString(_diagnosticKey());
        if (!stored || stored->size() > kMaxStoredDiagnostic)
            return;
        const std::optional<Json> record = qorb::json::tryParse(stored->toUtf8());
        if (!record)
            throw std::runtime_error("stored diagnostic is not JSON");
        const std::optional<QString> text = _diagnosticText(*record);
        if (!_disposed && !_diagnostic.value())
            _diagnostic.set(text);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopUpdate) << "Cannot restore the update diagnostic:" << e.what();
    }
}

void DesktopUpdateManager::_event(const QString &name, const QString &result, const std::optional<QString> &targetVersion)
{
    Json parameters = Json::object();
    parameters["result"] = qorb::json::toStd(result);
    parameters["platform"] = "windows";
    // An unset flavor compares unequal and is reported as "dev"; this happens when a check fails
    // for want of a flavor.
    parameters["channel"] = F::appFlavor == Flavor::flavor_prod ? "prod" : "dev";
    if (targetVersion)
        parameters["target_version"] = qorb::json::toStd(*targetVersion);
    qCInfo(lcDesktopUpdate).noquote() << name + QStringLiteral(": ") + qorb::json::dumpString(parameters);
    if (!_eventSink)
        return;
    // A throwing sink is only logged, so that reporting cannot turn a good check or install into a
    // failed one.
    try {
        _eventSink(name, parameters);
    } catch (const std::exception &e) {
        qCWarning(lcDesktopUpdate) << "Update event sink failed:" << e.what();
    }
}

QCoro::Task<QString> DesktopUpdateManager::fetchFeedText(QUrl feed, std::chrono::milliseconds timeout)
{
    // Declared before the reply and therefore released after it; a QNetworkAccessManager owns its
    // replies and would delete them with itself.
    const std::shared_ptr<QNetworkAccessManager> nam = qorb::plainNetworkAccess();
    QNetworkRequest request(feed);
    // No data for this long (head or between chunks) also ends the request.
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    qorb::OwnedReply reply(nam->get(request));
    QNetworkReply *r = reply.get();
    // Limits the total time and size. The transfer timeout alone would not end a feed that sends a
    // few bytes every 5 seconds, since each chunk restarts its 8 seconds.
    const std::shared_ptr<qorb::BoundedBody> body = qorb::boundReply(r, timeout, kAppcastMaxBytes);
    co_await r;
    body->collectRest(r);

    using Stop = qorb::BoundedBody::Stop;
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested first, as a timed-out reply may already carry status 200. A cancelled reply that the
    // body guard did not stop is taken as the transfer timeout.
    if (body->stop == Stop::deadline || (r->error() == QNetworkReply::OperationCanceledError && body->stop == Stop::none))
        throw FeedStateError("Update feed timed out");
    // Status 0 means that no HTTP response arrived; it passes here and fails below with the
    // transport's own error text.
    if (status != 0 && status != 200)
        throw FeedStateError("Update feed HTTP " + std::to_string(status));
    if (body->stop == Stop::tooLarge)
        throw AppcastFormatError("Update feed is too large");
    if (r->error() != QNetworkReply::NoError || status != 200 || body->stop != Stop::none)
        throw FeedStateError("Update feed request failed: " + r->errorString().toStdString());

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is assigned to a QString, so hasError() means
    // something only after this line. Stateless makes a sequence cut off at the end an error too.
    QString text = decoder.decode(body->bytes);
    if (decoder.hasError())
        throw AppcastFormatError("Update feed is not UTF-8");
    co_return text;
}
