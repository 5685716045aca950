#pragma once

#include <string>

namespace qorb::host {

using UpdateCallback = void (*)();
using RunInstallerCallback = int (*)(const char16_t *path);

// The update framework's functions that the host calls. Its callbacks may
// arrive on threads of its own.
class IUpdateFramework {
public:
    virtual ~IUpdateFramework() = default;
    // Non-zero when the key was accepted.
    virtual int SetEddsaPublicKey(const std::string &base64Key) = 0;
    virtual void SetAppDetails(const std::u16string &companyName, const std::u16string &appName,
                               const std::u16string &appVersion) = 0;
    virtual void SetAppBuildVersion(const std::u16string &buildVersion) = 0;
    virtual void SetRegistryPath(const std::string &path) = 0;
    virtual void SetAppcastUrl(const std::string &url) = 0;
    virtual void SetAutomaticCheckForUpdates(int state) = 0;
    virtual void SetUserRunInstallerCallback(RunInstallerCallback callback) = 0;
    virtual void SetErrorCallback(UpdateCallback callback) = 0;
    virtual void SetDidFindUpdateCallback(UpdateCallback callback) = 0;
    virtual void SetUpdateCancelledCallback(UpdateCallback callback) = 0;
    virtual void SetDidNotFindUpdateCallback(UpdateCallback callback) = 0;
    virtual void SetUpdateDismissedCallback(UpdateCallback callback) = 0;
    virtual void SetShutdownRequestCallback(UpdateCallback callback) = 0;
    virtual void Init() = 0;
    virtual void CheckUpdateWithUi() = 0;
    virtual void Cleanup() = 0;
};

inline constexpr char16_t kUpdaterCompanyName[] = u"QORB";
inline constexpr char16_t kUpdaterAppName[] = u"QORB App";

// Hands the application details, the feed and the callbacks to the framework.
void ConfigureUpdater(IUpdateFramework &framework, const std::string &flavor, const std::string &feedUrl);

// The framework's callbacks: each acts on the current update session.
void OnUpdateFound();
void OnUpdateNotFound();
void OnUpdateError();
void OnUpdateCancelled();
void OnUpdateDismissed();
void OnShutdownRequest();

} // namespace qorb::host
