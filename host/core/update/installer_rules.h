#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorb::host {

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kMaxVersionResourceSize = 1'048'576;
inline constexpr std::size_t kModulePathCapacity = 32768;

inline constexpr char16_t kInstallerSwitches[] = u" /SP- /NORESTART /CLOSEAPPLICATIONS /NOFORCECLOSEAPPLICATIONS ";
inline constexpr char16_t kExpectedInstallerDescription[] = u"QORB App (flavor_prod)";

// The version resource of a file (GetFileVersionInfoSizeW, GetFileVersionInfoW,
// VerQueryValueW).
class IVersionInfo {
public:
    virtual ~IVersionInfo() = default;
    // The resource's size in bytes; 0 when the file has none.
    virtual std::uint32_t GetSize(const std::u16string &path) = 0;
    // Reads the resource into block (already sized and zero-filled).
    virtual bool Read(const std::u16string &path, std::vector<std::uint8_t> &block) = 0;
    // A value of the resource: a pointer into block and its length (bytes for
    // "\VarFileInfo\Translation", characters for string values); nothing when
    // the query fails.
    struct Value {
        const void *data = nullptr;
        std::uint32_t length = 0;
    };
    virtual std::optional<Value> Query(const std::vector<std::uint8_t> &block, const std::u16string &subBlock) = 0;
};

// An installer opened for reading with share-read only; closed on destruction.
class IInstallerFile {
public:
    virtual ~IInstallerFile() = default;
    // GetFileInformationByHandle: the attributes, or nothing with win32Error set.
    virtual std::optional<std::uint32_t> ReadAttributes(std::uint32_t &win32Error) = 0;
};

class IInstallerLauncher {
public:
    virtual ~IInstallerLauncher() = default;
    // Opens the file itself (a link is not followed); nothing with
    // win32Error set when that fails.
    virtual std::unique_ptr<IInstallerFile> Open(const std::u16string &path, std::uint32_t &win32Error) = 0;
    // Creates the process without waiting for it or keeping its handles.
    virtual bool LaunchProcess(const std::u16string &application, const std::u16string &commandLine,
                               const std::u16string &workingDirectory, std::uint32_t &win32Error) = 0;
};

// Quoted for a Windows command line: always enclosed in double quotes,
// backslashes doubled only before a quote or the closing quote.
std::u16string QuoteCommandLineArgument(std::u16string_view text);

// "X:\…" of at least 8 characters, no further ':', no '"', CR or LF, ending
// in ".exe" in any case.
bool IsAcceptableInstallerPath(std::u16string_view path);

// The quoted path, the switches and the quoted "/DIR=<install directory>".
std::u16string BuildInstallerCommandLine(std::u16string_view installer, std::u16string_view installDirectory);

// The folder of the running program from its full path; a drive root gives
// "X:\.". Nothing for no path, a cut path (kModulePathCapacity characters or
// more) or a path without a separator.
std::optional<std::u16string> InstallDirectoryFromModulePath(const std::optional<std::u16string> &modulePath);

// The version resource matches the expected version and description in every
// translation, and the expected version is newer than the own version. stage
// follows each step.
bool VerifyInstallerMetadata(IVersionInfo &versionInfo, const std::u16string &path,
                             const std::u16string &expectedVersion, std::string &stage);

// The run-installer callback: tests and starts the installer for the current
// session; 1 when the process was created, -1 otherwise. Any thread.
int OnRunInstaller(const char16_t *path);

} // namespace qorb::host
