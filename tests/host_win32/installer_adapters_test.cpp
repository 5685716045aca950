// The version reader and the launcher on real PE files and processes.

#include "host/core/update/desktop_update_session.h"
#include "host/win32/win32_installer_adapters.h"
#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <vector>

namespace qorb::host {
namespace {

using namespace testing;

// An accepted file ends with the stage commercial_version, a refused one with the stage that
// turned it down. Comparing both values catches a refusal for the wrong reason, such as
// version_huge.exe getting past metadata_size and failing later.
TEST(Win32VersionInfo, ReadsTheFixturesVersionResources)
{
    const struct {
        const wchar_t *file;
        bool accepted;
        const char *stage;
    } cases[] = {
        {L"probe_installer.exe", true, "commercial_version"},
        {L"version_trailing_spaces.exe", true, "commercial_version"},
        {L"version_none.exe", false, "metadata_size"},
        {L"version_huge.exe", false, "metadata_size"},
        {L"version_two_translations.exe", false, "product_version"},
        {L"version_other_description.exe", false, "flavor_identity"},
    };
    Win32VersionInfo versionInfo;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)));
        std::string stage;
        EXPECT_EQ(VerifyInstallerMetadata(versionInfo, u16(fixture(c.file)), u"1.2.0", stage), c.accepted);
        EXPECT_EQ(stage, c.stage);
    }
}

TEST(Win32InstallerLauncher, HeldFileCannotBeWrittenOrDeleted)
{
    // The test holds and finally deletes this file, so it works on a copy and leaves the fixture
    // for the other tests.
    const std::wstring copy = tempFolder(L"qorb-held") + L"\\setup.exe";
    ASSERT_TRUE(CopyFileW(fixture(L"probe_installer.exe").c_str(), copy.c_str(), FALSE));
    Win32InstallerLauncher launcher;
    std::uint32_t error = 0;
    std::unique_ptr<IInstallerFile> held = launcher.Open(u16(copy), error);
    ASSERT_TRUE(held) << error;
    std::uint32_t attributes_error = 0;
    const std::optional<std::uint32_t> attributes = held->ReadAttributes(attributes_error);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(*attributes & (kFileAttributeDirectory | kFileAttributeReparsePoint), 0u);

    // The writer shares reading and writing, so its own share mode does not clash with a handle
    // that reads. The violation has to come from the held handle denying writers.
    HANDLE writer = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(copy.c_str()));

    // A reader is still welcome.
    HANDLE reader = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // This open shares reading but not writing, so it would also fail if the held handle had write
    // access.
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);

    // Destroying the held object must close its handle; the delete that follows proves it and
    // removes the copy.
    held.reset();
    EXPECT_TRUE(DeleteFileW(copy.c_str()));
}

// The probe writes what it received; the launcher does not wait for it.
std::vector<std::wstring> launchProbe(const std::wstring &installDirectory)
{
    const std::wstring record = tempFolder(L"qorb-probe") + L"\\record.txt";
    // tempFolder keeps an existing folder with its contents, so a record from an earlier launch
    // has to go first, or the polling below would take it for the new one.
    DeleteFileW(record.c_str());
    // A child process gets its environment when it is created, so the variable must be set before
    // the launch.
    SetEnvironmentVariableW(L"QORB_PROBE_RECORD", record.c_str());
    const std::u16string probe = u16(fixture(L"probe_installer.exe"));
    Win32InstallerLauncher launcher;
    std::uint32_t error = 0;
    EXPECT_TRUE(launcher.LaunchProcess(probe, BuildInstallerCommandLine(probe, u16(installDirectory)),
                                       u16(installDirectory), error))
        << error;
    std::optional<std::wstring> text;
    // Assigning inside the condition keeps the text of the poll that succeeded. If no record can
    // be opened in time, the list stays empty and the caller's check for 8 lines stops the case.
    EXPECT_TRUE(pumpUntil([&] { return (text = readRecord(record)).has_value(); }));
    std::vector<std::wstring> lines;
    if (text) {
        std::size_t start = 0;
        // A line counts once its newline is found: in "a\nb\n" the finds at 1 and 3 give "a" and
        // "b", and the search from 4 ends the loop. Text after the last newline is dropped.
        for (std::size_t end; (end = text->find(L'\n', start)) != std::wstring::npos; start = end + 1)
            lines.push_back(text->substr(start, end - start));
    }
    return lines;
}

TEST(Win32InstallerLauncher, ProbeReceivesTheSwitchesAndTheInstallDirectory)
{
    const std::wstring probe = fixture(L"probe_installer.exe");
    const struct {
        const char *name;
        std::wstring directory;
        std::wstring workingDirectory;
    } cases[] = {
        {"folder with spaces", tempFolder(L"QORB App dir"), tempFolder(L"QORB App dir")},
        {"drive root", L"C:\\.", L"C:\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::wstring> lines = launchProbe(c.directory);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0], L"\"" + probe + L"\" /SP- /NORESTART /CLOSEAPPLICATIONS /NOFORCECLOSEAPPLICATIONS \"/DIR="
                                + c.directory + L"\"");
        std::wstring cwd = lines[1];
        if (cwd.size() > 3 && cwd.back() == L'\\')
            cwd.pop_back();
        EXPECT_EQ(cwd, c.workingDirectory);
        const std::vector<std::wstring> arguments(lines.begin() + 2, lines.end());
        EXPECT_EQ(arguments, (std::vector<std::wstring>{probe, L"/SP-", L"/NORESTART", L"/CLOSEAPPLICATIONS",
                                                         L"/NOFORCECLOSEAPPLICATIONS", L"/DIR=" + c.directory}));
    }
}

// OnRunInstaller is given just a path, so the session made current here supplies the rest, and the
// test reads the outcome from its queue and stage. TearDown clears the current session so that
// later tests do not meet it.
class RunInstallerUnderWine : public ::testing::Test {
public:
    struct NoPoster : IWindowPoster {
        void PostUpdateEventsPending() override {}
        void PostClose() override {}
    };
    void SetUp() override
    {
        session = std::make_shared<DesktopUpdateSession>();
        session->ownerWindow = std::make_shared<NoPoster>();
        session->expectedVersion = u"1.2.0";
        session->installDirectory = u16(tempFolder(L"qorb-install"));
        session->versionInfo = std::make_shared<Win32VersionInfo>();
        session->launcher = std::make_shared<Win32InstallerLauncher>();
        SetCurrentUpdateSession(session);
    }
    void TearDown() override { SetCurrentUpdateSession(nullptr); }
    std::shared_ptr<DesktopUpdateSession> session;
};

TEST_F(RunInstallerUnderWine, DirectoryOrLinkIsRefusedWithItsStage)
{
    const std::wstring folder = tempFolder(L"qorb-links");
    const std::wstring directory = folder + L"\\dir.exe";
    CreateDirectoryW(directory.c_str(), nullptr);
    const std::wstring link = folder + L"\\link.exe";
    // CreateSymbolicLinkW fails when the name exists, so a link left by an earlier run is removed
    // first.
    DeleteFileW(link.c_str());
    const bool linked = CreateSymbolicLinkW(link.c_str(), fixture(L"probe_installer.exe").c_str(), 0);

    struct Case {
        const char *name;
        std::wstring path;
        std::vector<std::string> stages; // where the refusal may happen
    };
    // Windows opens both and refuses them by their attributes; Wine already
    // refuses to open them.
    std::vector<Case> cases{{"directory", directory, {"open_file", "file_attributes"}}};
    if (linked)
        cases.push_back({"symbolic link", link, {"open_file", "file_attributes"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh session: the queue is compared as a whole, and an event from the
        // previous case would break the match.
        SetUp();
        EXPECT_EQ(OnRunInstaller(u16(c.path).c_str()), -1);
        // The guard is released at the end of each pass, before SetUp replaces the session that
        // owns the lock.
        std::lock_guard guard(session->lock);
        EXPECT_EQ(session->eventQueue, std::vector<std::string>{"candidate_changed"});
        EXPECT_NE(std::find(c.stages.begin(), c.stages.end(), session->stage), c.stages.end()) << session->stage;
    }
    if (!linked)
        std::printf("note: symbolic links cannot be created here (error %lu); link case not run\n", GetLastError());
}

} // namespace
} // namespace qorb::host
