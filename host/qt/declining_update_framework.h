#pragma once

#include "host/core/update/update_framework.h"

namespace qorb::host {

// The update framework of the Linux host. Installers exist only for Windows:
// it accepts a well-formed signing key (44 base64 characters, 32 bytes) and
// answers every check with the error callback.
class DecliningUpdateFramework : public IUpdateFramework {
public:
    int SetEddsaPublicKey(const std::string &base64Key) override;
    void SetAppDetails(const std::u16string &, const std::u16string &, const std::u16string &) override {}
    void SetAppBuildVersion(const std::u16string &) override {}
    void SetRegistryPath(const std::string &) override {}
    void SetAppcastUrl(const std::string &) override {}
    void SetAutomaticCheckForUpdates(int) override {}
    void SetUserRunInstallerCallback(RunInstallerCallback) override {}
    void SetErrorCallback(UpdateCallback callback) override { _onError = callback; }
    void SetDidFindUpdateCallback(UpdateCallback) override {}
    void SetUpdateCancelledCallback(UpdateCallback) override {}
    void SetDidNotFindUpdateCallback(UpdateCallback) override {}
    void SetUpdateDismissedCallback(UpdateCallback callback) override { _onDismissed = callback; }
    void SetShutdownRequestCallback(UpdateCallback) override {}
    void Init() override {}
    void CheckUpdateWithUi() override;
    void Cleanup() override {}

private:
    UpdateCallback _onError = nullptr;
    UpdateCallback _onDismissed = nullptr;
};

} // namespace qorb::host
