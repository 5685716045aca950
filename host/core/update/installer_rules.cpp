/*
 * Decides whether a downloaded installer may run, and starts it. OnRunInstaller takes the path
 * from the framework, finds the current session and goes through path check, file attributes,
 * version metadata and launch; each step runs only if the one before it succeeded. Its progress is
 * kept in the session's stage and error fields, and the outcome goes to the window thread as an
 * event. The other functions supply the path rules, the metadata comparison and the command line
 * with its quoting.
 */
#include "host/core/update/installer_rules.h"

#include "host/core/update/desktop_update_session.h"
#include "host/core/update/version_rule.h"

#include <cstdio>
#include <cstring>

namespace qorb::host {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

char16_t lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string ascii(const char *text)
{
    return std::u16string(text, text + std::strlen(text));
}

// "\StringFileInfo\%04x%04x\<name>" as the 128-character buffer allows.
std::u16string stringQuery(std::uint16_t language, std::uint16_t codePage, const char *name)
{
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof buffer, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
    // A name too long for the buffer gives an empty query, which stringValueEquals treats as a
    // mismatch rather than looking up a cut-off name.
    if (length < 0 || length >= static_cast<int>(sizeof buffer))
        return {};
    return ascii(buffer);
}

bool stringValueEquals(IVersionInfo &versionInfo, const std::vector<std::uint8_t> &block, const std::u16string &query,
                       std::u16string_view expected)
{
    if (query.empty())
        return false;
    const std::optional<IVersionInfo::Value> value = versionInfo.Query(block, query);
    if (!value || !value->data || value->length == 0)
        return false;
    // The length counts UTF-16 units including the terminator. A value without a final NUL is
    // refused; then trailing spaces are dropped, so "1.2.0" followed by two spaces and a NUL
    // equals "1.2.0".
    std::u16string text(value->length, u'\0');
    std::memcpy(text.data(), value->data, value->length * sizeof(char16_t));
    if (text.back() != u'\0')
        return false;
    text.pop_back();
    const std::size_t end = text.find_last_not_of(u' ');
    text.erase(end == std::u16string::npos ? 0 : end + 1);
    return text == expected;
}

} // namespace

// Follows the Windows argument rules, where backslashes are special only in front of a quote. They
// are therefore counted first and written once the next character is known.
std::u16string QuoteCommandLineArgument(std::u16string_view text)
{
    std::u16string quoted(1, u'"');
    std::size_t backslashes = 0;
    for (char16_t c : text) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Doubles the run and adds one backslash for the quote itself: one backslash before a
            // quote becomes three.
            quoted.append(2 * backslashes + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        quoted.push_back(c);
        backslashes = 0;
    }
    // The closing quote follows, so a trailing run is doubled too. Otherwise a path ending in a
    // backslash would escape that quote and run on into the next argument.
    quoted.append(2 * backslashes, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

bool IsAcceptableInstallerPath(std::u16string_view path)
{
    // The shortest accepted form is a drive, one character and the extension, as in C:\a.exe with
    // 8 characters. This also keeps the fixed indexes and the substr below in range.
    if (path.size() < 8)
        return false;
    if (!isAsciiLetter(path[0]) || path[1] != u':' || path[2] != u'\\')
        return false;
    // A colon after the drive would name an alternate data stream, as in C:\a.exe:b.exe.
    if (path.find(u':', 3) != std::u16string_view::npos)
        return false;
    if (path.find_first_of(u"\"\r\n") != std::u16string_view::npos)
        return false;
    const std::u16string_view extension = path.substr(path.size() - 4);
    const std::u16string_view exe = u".exe";
    for (std::size_t i = 0; i < 4; ++i) {
        if (lower(extension[i]) != exe[i])
            return false;
    }
    return true;
}

std::u16string BuildInstallerCommandLine(std::u16string_view installer, std::u16string_view installDirectory)
{
    std::u16string directoryArgument = u"/DIR=";
    directoryArgument += installDirectory;
    // The directory switch is quoted as a whole, so spaces in the folder stay within one argument.
    // No space is added here, so kInstallerSwitches has to bring the separators itself.
    return QuoteCommandLineArgument(installer) + kInstallerSwitches + QuoteCommandLineArgument(directoryArgument);
}

std::optional<std::u16string> InstallDirectoryFromModulePath(const std::optional<std::u16string> &modulePath)
{
    // A path that fills the whole buffer may have been cut off and is treated as unknown.
    if (!modulePath || modulePath->empty() || modulePath->size() >= kModulePathCapacity)
        return std::nullopt;
    const std::size_t separator = modulePath->find_last_of(u"\\/");
    if (separator == std::u16string::npos)
        return std::nullopt;
    // For C:\app.exe the plain cut would leave "C:", which means the current folder of that drive.
    // The result "C:\." names the root and does not end in a backslash.
    if (separator == 2)
        return modulePath->substr(0, 3) + u".";
    return modulePath->substr(0, separator);
}

// Writes stage before each step, so after a failure it names the check that refused the file. The
// caller must hold the session's lock when stage belongs to a session.
bool VerifyInstallerMetadata(IVersionInfo &versionInfo, const std::u16string &path,
                             const std::u16string &expectedVersion, std::string &stage)
{
    stage = "metadata_size";
    const std::uint32_t size = versionInfo.GetSize(path);
    if (size == 0 || size > kMaxVersionResourceSize)
        return false;
    std::vector<std::uint8_t> block(size, 0);
    stage = "metadata_read";
    if (!versionInfo.Read(path, block))
        return false;

    stage = "metadata_translations";
    const std::optional<IVersionInfo::Value> table = versionInfo.Query(block, u"\\VarFileInfo\\Translation");
    // Each translation entry takes four bytes, two for the language and two for the code page.
    if (!table || !table->data || table->length == 0 || table->length % 4 != 0)
        return false;
    const auto *entries = static_cast<const std::uint8_t *>(table->data);
    // Every listed translation must carry the expected version and description; one that differs
    // refuses the installer. On a little-endian machine the bytes 09 04 B0 04 give 0409 and 04b0,
    // and so the block name 040904b0.
    for (std::uint32_t offset = 0; offset < table->length; offset += 4) {
        std::uint16_t language = 0;
        std::uint16_t codePage = 0;
        std::memcpy(&language, entries + offset, 2);
        std::memcpy(&codePage, entries + offset + 2, 2);

        const std::u16string versionQuery = stringQuery(language, codePage, "ProductVersion");
        stage = "product_version";
        if (!stringValueEquals(versionInfo, block, versionQuery, expectedVersion))
            return false;
        const std::u16string descriptionQuery = stringQuery(language, codePage, "FileDescription");
        stage = "flavor_identity";
        if (!stringValueEquals(versionInfo, block, descriptionQuery, kExpectedInstallerDescription))
            return false;
    }
    stage = "commercial_version";
    return IsNewerVersion(expectedVersion);
}

// Returns 1 when the installer was launched and -1 in all other cases.
int OnRunInstaller(const char16_t *path)
{
    const std::shared_ptr<DesktopUpdateSession> session = CurrentUpdateSession();
    // A platform without installers (the Linux host) gives no adapters.
    if (!session || !path || !session->launcher || !session->versionInfo)
        return -1;
    const std::u16string installer(path);

    // Held until return, so closing the window waits for the checks and the launch and then sees
    // their final outcome.
    std::lock_guard guard(session->lock);
    if (session->finished || session->launched)
        return -1;
    // From here on a dismissal no longer counts as a cancelled check and does not demand a
    // restart.
    session->checkDone = true;
    session->stage = "local_path";
    session->hasWin32Error = false;
    const auto recordError = [&](std::uint32_t error) {
        session->win32Error = error;
        session->hasWin32Error = true;
    };

    // The outcome for every refusal before the launch; only a failed LaunchProcess changes it to
    // installer_launch_failed.
    std::string outcome = "candidate_changed";
    std::unique_ptr<IInstallerFile> file;
    if (IsAcceptableInstallerPath(installer)) {
        std::uint32_t error = 0;
        file = session->launcher->Open(installer, error);
        session->stage = "open_file";
        if (!file) {
            recordError(error);
        } else {
            session->stage = "file_information";
            const std::optional<std::uint32_t> attributes = file->ReadAttributes(error);
            if (!attributes) {
                recordError(error);
            } else {
                session->stage = "file_attributes";
                // Directories and reparse points such as symbolic links are refused.
                const bool plainFile = (*attributes & (kFileAttributeDirectory | kFileAttributeReparsePoint)) == 0;
                if (plainFile
                    && VerifyInstallerMetadata(*session->versionInfo, installer, session->expectedVersion,
                                               session->stage)) {
                    const std::u16string commandLine = BuildInstallerCommandLine(installer, session->installDirectory);
                    session->stage = "create_process";
                    if (session->launcher->LaunchProcess(installer, commandLine, session->installDirectory, error)) {
                        session->launched = true;
                        outcome = "accepted";
                    } else {
                        recordError(error);
                        outcome = "installer_launch_failed";
                    }
                }
            }
        }
    }
    // Without a launch the session is finished and takes no second installer; after one, the
    // launched flag bars it.
    session->finished = !session->launched;
    // Queued directly because QueueUpdateEvent would lock the session's mutex, which this thread
    // already holds.
    session->eventQueue.push_back(outcome);
    session->ownerWindow->PostUpdateEventsPending();
    // The file opened for the checks stays open across the launch and is released only here.
    file.reset();
    return session->launched ? 1 : -1;
}

} // namespace qorb::host
