/*
 * Runs one native update session at a time on behalf of the channel's install call. A request that
 * passes the checks creates a session, publishes it for the framework's callbacks and keeps the
 * call's result unanswered. The callbacks queue events in the session, and ProcessPendingEvents
 * later turns them into the reply, a window close or the end of the session. Closing the window or
 * destroying the handler answers whatever is still pending and cleans up the framework.
 */
#include "host/core/update/desktop_update_handler.h"

#include "host/core/update/version_rule.h"

#include <vector>

namespace qorb::host {

namespace {

constexpr char kDeferredMessage[] = "The native update did not start installation.";
constexpr char kWindowClosingMessage[] = "The application window is closing.";

// Accepts a null map, so arguments that are not a map look the same as missing keys and fail the
// request check.
std::optional<std::string> textArgument(const EncodableMap *arguments, const char *key)
{
    if (!arguments)
        return std::nullopt;
    const EncodableValue *value = arguments->find(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->asString();
}

} // namespace

// The framework is kept by reference and must outlive the handler, whose destructor may still call
// Cleanup.
DesktopUpdateHandler::DesktopUpdateHandler(IUpdateFramework &framework, UpdatePlatform platform,
                                           UpdateSettings settings)
    : _framework(framework), _platform(std::move(platform)), _settings(std::move(settings))
{
}

DesktopUpdateHandler::~DesktopUpdateHandler()
{
    ReleaseForWindowClose();
}

void DesktopUpdateHandler::HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    if (call.method != "install") {
        result->notImplemented();
        return;
    }
    _install(call.arguments, std::move(result));
}

bool DesktopUpdateHandler::_isValidRequest(const std::optional<std::string> &flavor,
                                           const std::optional<std::string> &feedUrl,
                                           const std::optional<std::string> &expectedVersion) const
{
    if (flavor != "flavor_prod")
        return false;
    // The feed must match the configured address exactly; another path, query or letter case is
    // refused.
    if (feedUrl != _settings.feedBase + "windows/appcast.xml")
        return false;
    if (!expectedVersion)
        return false;
    // Bytes above 0x7F widen to non-digits, which the version rule refuses.
    const std::u16string version(expectedVersion->begin(), expectedVersion->end());
    return IsNewerVersion(version);
}

// Every refusal answers at once and leaves no session behind. Only when all checks pass does the
// result move to _pendingResult.
void DesktopUpdateHandler::_install(const EncodableValue &arguments, std::unique_ptr<MethodResult> result)
{
    if (_session) {
        result->error("update_in_progress", std::string("An update session is already active."));
        return;
    }
    // Nothing in this class clears the flag, so it blocks installs for the rest of the handler's
    // life.
    if (_restartRequired) {
        result->error("updater_restart_required",
                      std::string("Restart the application before retrying this cancelled check."));
        return;
    }
    const EncodableMap *map = arguments.mapIf();
    const std::optional<std::string> flavor = textArgument(map, "flavor");
    const std::optional<std::string> feedUrl = textArgument(map, "feedUrl");
    const std::optional<std::string> expectedVersion = textArgument(map, "expectedVersion");
    if (!_isValidRequest(flavor, feedUrl, expectedVersion)) {
        result->error("invalid_update_request", std::string("Invalid feed, flavor or version."));
        return;
    }
    std::optional<std::u16string> installDirectory
        = _platform.installDirectory ? _platform.installDirectory() : std::nullopt;
    if (!installDirectory) {
        result->error("installation_path_unavailable", std::string("Cannot locate the current application directory."));
        return;
    }
    // The key is set before a session exists, so a refusal needs no undoing. _updaterConfigured
    // stays false then, and the next install tries the key again.
    if (!_updaterConfigured && _framework.SetEddsaPublicKey(_settings.publicKey) == 0) {
        result->error("signing_key_missing", std::string("Configure QORB_UPDATE_PUBLIC_KEY before building."));
        return;
    }

    // All fields are filled before SetCurrentUpdateSession publishes the session, because
    // callbacks on other threads read them without the lock afterwards.
    auto session = std::make_shared<DesktopUpdateSession>();
    session->ownerWindow = _platform.window;
    session->expectedVersion.assign(expectedVersion->begin(), expectedVersion->end());
    session->installDirectory = std::move(*installDirectory);
    session->versionInfo = _platform.versionInfo;
    session->launcher = _platform.launcher;
    _session = session;
    // Result and session must be in place before the framework starts, since its first event may
    // be queued at once and would otherwise be dropped.
    _pendingResult = std::move(result);
    SetCurrentUpdateSession(session);

    if (!_updaterConfigured) {
        ConfigureUpdater(_framework, *flavor, *feedUrl);
        _updaterConfigured = true;
    }
    // Set before Init so that EndSession pairs it with Cleanup.
    _updaterInitialised = true;
    _framework.Init();
    _framework.CheckUpdateWithUi();
}

void DesktopUpdateHandler::ProcessPendingEvents()
{
    if (!_session)
        return;
    std::vector<std::string> events;
    bool launched = false;
    bool checkDone = false;
    EncodableMap details;
    {
        // Takes a snapshot under the lock and handles it after release: the code below and
        // EndSession lock the same non-recursive mutex again. The swap empties the queue, so a
        // second wake-up for the same events finds nothing to do.
        std::lock_guard guard(_session->lock);
        events.swap(_session->eventQueue);
        launched = _session->launched;
        checkDone = _session->checkDone;
        if (!_session->stage.empty())
            details.set("stage", _session->stage);
        if (_session->hasWin32Error)
            details.set("win32_error", static_cast<std::int64_t>(_session->win32Error));
    }

    for (const std::string &event : events) {
        if (event == "shutdown") {
            // A shutdown request closes the window only if an installer was launched; it never
            // answers the pending call.
            if (launched)
                _platform.window->PostClose();
            continue;
        }
        // The first event other than "shutdown" answers the call. Moving the result out leaves
        // _pendingResult empty, so later events cannot answer again.
        if (_pendingResult) {
            std::unique_ptr<MethodResult> result = std::move(_pendingResult);
            if (event == "accepted") {
                result->success();
            } else {
                const std::string code = event == "dismissed" ? "update_cancelled" : event;
                result->error(code, std::string(kDeferredMessage), details);
                // A finished session makes OnRunInstaller refuse any installer offered after this
                // error reply.
                std::lock_guard guard(_session->lock);
                _session->finished = true;
            }
        }
        if (event == "dismissed") {
            // Dismissed before the check had an outcome: further installs are refused until the
            // application restarts.
            if (!checkDone)
                _restartRequired = true;
            EndSession();
            // EndSession has reset _session, so the loop must not go on; events left in this batch
            // are dropped.
            return;
        }
    }
}

// The order matters: the session is marked finished and withdrawn before Cleanup, so callbacks
// during the cleanup find no current session. The session's lock is released before the
// process-wide one is taken. With no session and no initialised framework it changes nothing.
void DesktopUpdateHandler::EndSession()
{
    if (_session) {
        std::lock_guard guard(_session->lock);
        _session->finished = true;
    }
    ClearCurrentUpdateSessionIf(_session.get());
    if (_updaterInitialised)
        _framework.Cleanup();
    _updaterInitialised = false;
    _session.reset();
}

void DesktopUpdateHandler::ReleaseForWindowClose()
{
    bool launched = false;
    if (_session) {
        std::lock_guard guard(_session->lock);
        // OnRunInstaller holds the same lock for its whole run and refuses finished sessions, so
        // launched can no longer change after this block.
        _session->finished = true;
        launched = _session->launched;
    }
    if (_pendingResult) {
        std::unique_ptr<MethodResult> result = std::move(_pendingResult);
        if (launched)
            result->success();
        else
            result->error("update_cancelled", std::string(kWindowClosingMessage));
    }
    EndSession();
}

} // namespace qorb::host
