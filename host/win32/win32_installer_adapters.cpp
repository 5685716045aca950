/*
 * Gives the installer rules their access to Windows: version resources, the opened installer file,
 * process start and the install folder. A version block is sized with GetSize, filled by Read and
 * then searched by Query. Open returns an object that owns the file handle, and holding that
 * object keeps the file's sharing limits in force. Opening, reading attributes and launching write
 * an error code only when they fail.
 */
#include "host/win32/win32_installer_adapters.h"

#include <windows.h>

namespace qorb::host {

namespace {

const wchar_t *wide(const std::u16string &text)
{
    return reinterpret_cast<const wchar_t *>(text.c_str());
}

// Sole owner of a valid handle: Open rejects INVALID_HANDLE_VALUE before building one, so the
// destructor can close it unconditionally.
class Win32InstallerFile : public IInstallerFile {
public:
    explicit Win32InstallerFile(HANDLE file) : _file(file) {}
    ~Win32InstallerFile() override { CloseHandle(_file); }

    std::optional<std::uint32_t> ReadAttributes(std::uint32_t &win32Error) override
    {
        // Asks through the handle rather than the path, so the answer describes the file that was
        // opened even if the path now leads elsewhere.
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(_file, &information)) {
            win32Error = GetLastError();
            return std::nullopt;
        }
        return information.dwFileAttributes;
    }

private:
    HANDLE _file;
};

} // namespace

std::uint32_t Win32VersionInfo::GetSize(const std::u16string &path)
{
    DWORD ignored = 0;
    return GetFileVersionInfoSizeW(wide(path), &ignored);
}

bool Win32VersionInfo::Read(const std::u16string &path, std::vector<std::uint8_t> &block)
{
    // The block's current size is the limit for the copy, so it has to be sized beforehand.
    return GetFileVersionInfoW(wide(path), 0, static_cast<DWORD>(block.size()), block.data()) != FALSE;
}

std::optional<IVersionInfo::Value> Win32VersionInfo::Query(const std::vector<std::uint8_t> &block,
                                                           const std::u16string &subBlock)
{
    void *data = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), wide(subBlock), &data, &length))
        return std::nullopt;
    // The pointer leads into block and holds only while block is alive and not resized.
    return Value{data, length};
}

std::unique_ptr<IInstallerFile> Win32InstallerLauncher::Open(const std::u16string &path, std::uint32_t &win32Error)
{
    // Sharing only reads keeps others from opening the file for writing or deletion while the
    // handle is open. A link is opened as itself, so ReadAttributes can show its reparse-point
    // flag.
    const HANDLE file = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        win32Error = GetLastError();
        return nullptr;
    }
    return std::make_unique<Win32InstallerFile>(file);
}

bool Win32InstallerLauncher::LaunchProcess(const std::u16string &application, const std::u16string &commandLine,
                                           const std::u16string &workingDirectory, std::uint32_t &win32Error)
{
    std::u16string mutableCommandLine = commandLine; // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(wide(application), reinterpret_cast<wchar_t *>(mutableCommandLine.data()), nullptr, nullptr,
                        FALSE, 0, nullptr, wide(workingDirectory), &startup, &process)) {
        win32Error = GetLastError();
        return false;
    }
    // Closing the handles does not end the new process; it only gives up this program's references
    // to it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::optional<std::u16string> GetInstallDirectory()
{
    std::u16string buffer(kModulePathCapacity, u'\0');
    const DWORD length
        = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t *>(buffer.data()), static_cast<DWORD>(buffer.size()));
    // 0 means failure. A path that does not fit is cut and reported with the full buffer size, so
    // a length equal to the capacity counts as failure too.
    if (length == 0 || length >= kModulePathCapacity)
        return std::nullopt;
    buffer.resize(length);
    return InstallDirectoryFromModulePath(buffer);
}

} // namespace qorb::host
