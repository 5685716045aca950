#pragma once

#include "host/core/update/desktop_update_session.h"
#include "host/core/update/installer_rules.h"
#include "host/core/update/update_framework.h"
#include "host/core/update_channel_handler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qorb::host {

// Build settings of the update channel.
struct UpdateSettings {
    std::string feedBase;  // HTTPS address ending with "/"
    std::string publicKey; // Ed25519 public key, base64
};

// What a session needs of the platform.
struct UpdatePlatform {
    std::shared_ptr<IWindowPoster> window;
    std::shared_ptr<IVersionInfo> versionInfo;
    std::shared_ptr<IInstallerLauncher> launcher;
    // The folder of the running program, or nothing.
    std::function<std::optional<std::u16string>()> installDirectory;
};

// "com.qorb.app/desktop_updates": install checks the request, opens one update
// session with the framework and answers once, later, from the session's
// events. Everything here runs on the window thread.
class DesktopUpdateHandler : public UpdateChannelHandler {
public:
    DesktopUpdateHandler(IUpdateFramework &framework, UpdatePlatform platform, UpdateSettings settings);
    ~DesktopUpdateHandler() override;
    DesktopUpdateHandler(const DesktopUpdateHandler &) = delete;
    DesktopUpdateHandler &operator=(const DesktopUpdateHandler &) = delete;

    void HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) override;
    void ProcessPendingEvents() override;
    // Answers a pending call (success after a launch, else "update_cancelled")
    // and ends the session. Later calls do nothing more.
    void ReleaseForWindowClose() override;
    void EndSession();

    bool hasSession() const { return _session != nullptr; }
    bool restartRequired() const { return _restartRequired; }

private:
    void _install(const EncodableValue &arguments, std::unique_ptr<MethodResult> result);
    bool _isValidRequest(const std::optional<std::string> &flavor, const std::optional<std::string> &feedUrl,
                         const std::optional<std::string> &expectedVersion) const;

    IUpdateFramework &_framework;
    UpdatePlatform _platform;
    UpdateSettings _settings;
    bool _updaterInitialised = false;
    bool _updaterConfigured = false;
    bool _restartRequired = false;
    std::shared_ptr<DesktopUpdateSession> _session;
    std::unique_ptr<MethodResult> _pendingResult;
};

} // namespace qorb::host
