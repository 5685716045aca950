/*
 * Declares the Windows implementation of the core's update interface, a class without fields of
 * its own. Settings and callbacks are given first, then Init starts the framework, checks can be
 * requested, and Cleanup ends its use.
 */
#pragma once

#include "host/core/update/update_framework.h"

namespace qorb::host {

// The update framework's DLL, bound by name. Its callbacks reach the core's
// callbacks through fixed trampolines.
class Win32UpdateFramework : public IUpdateFramework {
public:
    int SetEddsaPublicKey(const std::string &base64Key) override;
    void SetAppDetails(const std::u16string &companyName, const std::u16string &appName,
                       const std::u16string &appVersion) override;
    void SetAppBuildVersion(const std::u16string &buildVersion) override;
    void SetRegistryPath(const std::string &path) override;
    void SetAppcastUrl(const std::string &url) override;
    void SetAutomaticCheckForUpdates(int state) override;
    // Takes a plain function pointer, not a capturing object, and its int result goes back to the
    // framework.
    void SetUserRunInstallerCallback(RunInstallerCallback callback) override;
    void SetErrorCallback(UpdateCallback callback) override;
    void SetDidFindUpdateCallback(UpdateCallback callback) override;
    void SetUpdateCancelledCallback(UpdateCallback callback) override;
    void SetDidNotFindUpdateCallback(UpdateCallback callback) override;
    void SetUpdateDismissedCallback(UpdateCallback callback) override;
    void SetShutdownRequestCallback(UpdateCallback callback) override;
    // Called after the setters above, since WinSparkle reads its configuration when it starts.
    void Init() override;
    void CheckUpdateWithUi() override;
    void Cleanup() override;
};

} // namespace qorb::host
