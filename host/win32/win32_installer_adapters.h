#pragma once

#include "host/core/update/installer_rules.h"

namespace qorb::host {

// The version resource through GetFileVersionInfoSizeW, GetFileVersionInfoW
// and VerQueryValueW.
class Win32VersionInfo : public IVersionInfo {
public:
    std::uint32_t GetSize(const std::u16string &path) override;
    bool Read(const std::u16string &path, std::vector<std::uint8_t> &block) override;
    std::optional<Value> Query(const std::vector<std::uint8_t> &block, const std::u16string &subBlock) override;
};

// Opens the installer for reading with share-read only and without following
// a link; starts it with CreateProcessW.
class Win32InstallerLauncher : public IInstallerLauncher {
public:
    std::unique_ptr<IInstallerFile> Open(const std::u16string &path, std::uint32_t &win32Error) override;
    bool LaunchProcess(const std::u16string &application, const std::u16string &commandLine,
                       const std::u16string &workingDirectory, std::uint32_t &win32Error) override;
};

// The folder of the running program (GetModuleFileNameW), or nothing.
std::optional<std::u16string> GetInstallDirectory();

} // namespace qorb::host
