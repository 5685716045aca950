/*
 * Checks the rules an offered installer must pass and the launch that follows. The first tests
 * take the parts one by one: quoting, path form, command line, install folder and version
 * metadata. The RunInstallerTest cases then go through OnRunInstaller, which finds the current
 * session, runs the checks in order, records the stage reached and queues one event. They
 * therefore need a session with its fakes published first.
 */
#include "host/core/update/installer_rules.h"

#include "update_fakes.h"

#include <gtest/gtest.h>

namespace qorb::host {
namespace {

using namespace testing;

// Cuts each UTF-16 unit down to one char, which is enough for trace labels because the texts in
// these tables are ASCII.
std::string narrow(const std::u16string &text)
{
    return std::string(text.begin(), text.end());
}

TEST(InstallerRules, QuotesByTheWindowsCommandLineRules)
{
    const struct {
        const char16_t *text;
        const char16_t *quoted;
    } cases[] = {
        {u"", u"\"\""},
        {u"abc", u"\"abc\""},
        {u"a b", u"\"a b\""},
        {u"a\\", u"\"a\\\\\""},
        {u"a\\\\", u"\"a\\\\\\\\\""},
        {u"a\"b", u"\"a\\\"b\""},
        {u"a\\\"b", u"\"a\\\\\\\"b\""},
        {u"C:\\Program Files\\x", u"\"C:\\Program Files\\x\""},
        {u"\\\\server\\share", u"\"\\\\server\\share\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.text));
        EXPECT_EQ(QuoteCommandLineArgument(c.text), c.quoted);
    }
}

TEST(InstallerRules, PathRules)
{
    // Accepted is a drive letter, a colon and a backslash, then a name ending in .exe in any case,
    // at least 8 characters in total: C:\a.exe has exactly 8. Further colons, quotes and line
    // breaks are refused anywhere in the path, and a trailing space spoils the ending.
    const struct {
        const char16_t *path;
        bool accepted;
    } cases[] = {
        {u"C:\\a.exe", true},
        {u"z:\\dir\\setup.EXE", true},
        {u"C:\\Users\\x\\AppData\\Local\\Temp\\QORB App Setup.exe", true},
        {u"C:\\.exe", false},             // 7 characters
        {u"\\\\server\\share\\a.exe", false},
        {u"dir\\setup.exe", false},
        {u"1:\\setup.exe", false},
        {u"C:/setup.exe", false},
        {u"C:\\setup.exe:stream.exe", false},
        {u"C:\\set\"up.exe", false},
        {u"C:\\set\rup.exe", false},
        {u"C:\\set\nup.exe", false},
        {u"C:\\setup.msi", false},
        {u"C:\\setup.exe ", false},
        {u"/tmp/setup.exe", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(IsAcceptableInstallerPath(c.path), c.accepted);
    }
}

TEST(InstallerRules, CommandLineQuotesPathAndDirectoryAroundTheSwitches)
{
    // The quotes enclose the whole /DIR= argument, not just the folder, so a path with spaces
    // stays one argument.
    EXPECT_EQ(BuildInstallerCommandLine(u"C:\\Temp\\QORB Setup.exe", u"C:\\Program Files\\QORB App"),
              u"\"C:\\Temp\\QORB Setup.exe\" /SP- /NORESTART /CLOSEAPPLICATIONS /NOFORCECLOSEAPPLICATIONS "
              u"\"/DIR=C:\\Program Files\\QORB App\"");
    // The switches take 60 characters including the spaces between them; the other two are the
    // leading and trailing space that separate them from the quoted parts.
    EXPECT_EQ(std::u16string(kInstallerSwitches).size(), 62u);
    // A drive root: "C:\." keeps the closing quote from being escaped.
    EXPECT_EQ(BuildInstallerCommandLine(u"C:\\s.exe", u"C:\\."),
              u"\"C:\\s.exe\" /SP- /NORESTART /CLOSEAPPLICATIONS /NOFORCECLOSEAPPLICATIONS \"/DIR=C:\\.\"");
}

TEST(InstallerRules, InstallDirectoryIsTheProgramsFolder)
{
    // A path that fills the whole buffer counts as cut off: 3 + (capacity - 3) characters reach
    // the capacity and give no folder, while 5 + (capacity - 6) stay one below it and pass. At a
    // drive root the dot is added because "C:" alone would mean the current folder of that drive.
    const struct {
        const char *name;
        std::optional<std::u16string> modulePath;
        std::optional<std::u16string> folder;
    } cases[] = {
        {"folder", u"C:\\Program Files\\QORB App\\app.exe", u"C:\\Program Files\\QORB App"},
        {"drive root", u"C:\\app.exe", u"C:\\."},
        {"forward slash", u"C:/QORB/app.exe", u"C:/QORB"},
        {"no separator", u"app.exe", std::nullopt},
        {"empty", u"", std::nullopt},
        {"unknown", std::nullopt, std::nullopt},
        {"cut at the buffer", u"C:\\" + std::u16string(kModulePathCapacity - 3, u'a'), std::nullopt},
        {"just fits", u"C:\\x\\" + std::u16string(kModulePathCapacity - 6, u'a'), u"C:\\x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstallDirectoryFromModulePath(c.modulePath), c.folder);
    }
}

TEST(InstallerRules, MetadataLoopChecksEveryTranslation)
{
    // The key joins language and code page as four hex digits each: the table words 0x0407 and
    // 0x04e4 give 040704e4.
    const std::u16string pv2 = u"\\StringFileInfo\\040704e4\\ProductVersion";
    const std::u16string fd2 = u"\\StringFileInfo\\040704e4\\FileDescription";
    // Version strings must carry their closing null, so it is added as part of the text; a value
    // without it is refused.
    const std::u16string withNull = std::u16string(u"1.2.0") + u'\0';
    const std::u16string identity = std::u16string(u"QORB App (flavor_prod)") + u'\0';
    // A table entry is a pair of 16-bit words, so one extra word leaves half an entry and the
    // table is refused. For the resource size, 1048576 bytes is the largest value accepted.
    const struct {
        const char *name;
        std::function<void(FakeVersionInfo &)> change;
        std::u16string expected;
        bool accepted;
        // Names the last check reached, so an accepted file ends on "commercial_version" too; the
        // stage alone does not tell success from failure.
        const char *stage;
    } cases[] = {
        {"matching", {}, u"1.2.0", true, "commercial_version"},
        {"no resource", [](FakeVersionInfo &i) { i.size = 0; }, u"1.2.0", false, "metadata_size"},
        {"resource at the limit", [](FakeVersionInfo &i) { i.size = 1048576; }, u"1.2.0", true, "commercial_version"},
        {"resource too large", [](FakeVersionInfo &i) { i.size = 1048577; }, u"1.2.0", false, "metadata_size"},
        {"unreadable", [](FakeVersionInfo &i) { i.readOk = false; }, u"1.2.0", false, "metadata_read"},
        {"no translation table", [](FakeVersionInfo &i) { i.translation.clear(); }, u"1.2.0", false,
         "metadata_translations"},
        {"table not a multiple of 4", [](FakeVersionInfo &i) { i.translation.push_back(0x0407); }, u"1.2.0", false,
         "metadata_translations"},
        {"other version", {}, u"1.3.0", false, "product_version"},
        {"trailing spaces trimmed", [&](FakeVersionInfo &i) {
             // Just trailing spaces are removed; the next row shows that a leading one makes the
             // version differ.
             i.strings[u"\\StringFileInfo\\040904b0\\ProductVersion"] = std::u16string(u"1.2.0  ") + u'\0';
         }, u"1.2.0", true, "commercial_version"},
        {"leading space kept", [&](FakeVersionInfo &i) {
             i.strings[u"\\StringFileInfo\\040904b0\\ProductVersion"] = std::u16string(u" 1.2.0") + u'\0';
         }, u"1.2.0", false, "product_version"},
        {"value without its null", [&](FakeVersionInfo &i) {
             i.strings[u"\\StringFileInfo\\040904b0\\ProductVersion"] = u"1.2.0";
         }, u"1.2.0", false, "product_version"},
        {"description of another flavour", [&](FakeVersionInfo &i) {
             i.strings[u"\\StringFileInfo\\040904b0\\FileDescription"] = std::u16string(u"QORB App (flavor_test)") + u'\0';
         }, u"1.2.0", false, "flavor_identity"},
        {"description differs in case", [&](FakeVersionInfo &i) {
             i.strings[u"\\StringFileInfo\\040904b0\\FileDescription"] = std::u16string(u"qorb app (flavor_prod)") + u'\0';
         }, u"1.2.0", false, "flavor_identity"},
        {"two matching translations", [&](FakeVersionInfo &i) {
             // Adds a second entry after the matching one. Each entry must pass on its own, so the
             // rows below fail although the first entry is right.
             i.translation.insert(i.translation.end(), {0x0407, 0x04e4});
             i.strings[pv2] = withNull;
             i.strings[fd2] = identity;
         }, u"1.2.0", true, "commercial_version"},
        {"second translation with another version", [&](FakeVersionInfo &i) {
             i.translation.insert(i.translation.end(), {0x0407, 0x04e4});
             i.strings[pv2] = std::u16string(u"1.2.1") + u'\0';
             i.strings[fd2] = identity;
         }, u"1.2.0", false, "product_version"},
        {"second translation without a description", [&](FakeVersionInfo &i) {
             i.translation.insert(i.translation.end(), {0x0407, 0x04e4});
             // The description is left out for the second entry: a missing string counts as a
             // mismatch and is not skipped.
             i.strings[pv2] = withNull;
         }, u"1.2.0", false, "flavor_identity"},
        {"not newer than the own version", [&](FakeVersionInfo &i) {
             // File and request agree on 1.1.22 here, so the earlier checks pass. The refusal
             // comes from the last one, which wants a version above the program's own.
             i.strings[u"\\StringFileInfo\\040904b0\\ProductVersion"] = std::u16string(u"1.1.22") + u'\0';
         }, u"1.1.22", false, "commercial_version"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeVersionInfo info = FakeVersionInfo::matching(u"1.2.0");
        if (c.change)
            c.change(info);
        std::string stage;
        EXPECT_EQ(VerifyInstallerMetadata(info, u"C:\\s.exe", c.expected, stage), c.accepted);
        EXPECT_EQ(stage, c.stage);
    }
}

// Publishes a session that is ready to launch, so a test changes just the condition it is about.
// The members share ownership of the fakes with the session, which lets the tests inspect them
// afterwards.
class RunInstallerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        poster = std::make_shared<CountingPoster>();
        launcher = std::make_shared<FakeLauncher>();
        versionInfo = std::make_shared<FakeVersionInfo>(FakeVersionInfo::matching(u"1.2.0"));
        session = std::make_shared<DesktopUpdateSession>();
        session->ownerWindow = poster;
        // Has to match the version in the fake resource above, or the launch would be refused at
        // the metadata stage.
        session->expectedVersion = u"1.2.0";
        session->installDirectory = u"C:\\Program Files\\QORB App";
        session->versionInfo = versionInfo;
        session->launcher = launcher;
        // OnRunInstaller receives just a path and gets everything else from the current session,
        // so this comes after the fields are filled in.
        SetCurrentUpdateSession(session);
    }
    void TearDown() override { SetCurrentUpdateSession(nullptr); }

    std::shared_ptr<CountingPoster> poster;
    std::shared_ptr<FakeLauncher> launcher;
    std::shared_ptr<FakeVersionInfo> versionInfo;
    std::shared_ptr<DesktopUpdateSession> session;
};

TEST_F(RunInstallerTest, OutcomeTable)
{
    const struct {
        const char *name;
        const char16_t *path;
        std::function<void(RunInstallerTest &)> change;
        // The value returned to the framework: 1 after a launch, -1 for a refusal or a failed
        // launch.
        int result;
        const char *event;
        const char *stage;
        // Set just where a system call failed. Refusals by rule, such as the path, the attributes
        // or the metadata, leave it unset.
        std::optional<std::uint32_t> win32Error;
    } cases[] = {
        {"accepted", u"C:\\Temp\\Setup.exe", {}, 1, "accepted", "create_process", std::nullopt},
        {"path rule", u"C:\\Temp\\Setup.msi", {}, -1, "candidate_changed", "local_path", std::nullopt},
        {"cannot open", u"C:\\Temp\\Setup.exe", [](auto &t) { t.launcher->openError = 32; }, -1,
         "candidate_changed", "open_file", 32u},
        {"no information", u"C:\\Temp\\Setup.exe", [](auto &t) { t.launcher->informationError = 5; }, -1,
         "candidate_changed", "file_information", 5u},
        {"directory", u"C:\\Temp\\Setup.exe", [](auto &t) { t.launcher->attributes = kFileAttributeDirectory; }, -1,
         "candidate_changed", "file_attributes", std::nullopt},
        {"link", u"C:\\Temp\\Setup.exe", [](auto &t) { t.launcher->attributes = 0x20 | kFileAttributeReparsePoint; },
         -1, "candidate_changed", "file_attributes", std::nullopt},
        {"no version resource", u"C:\\Temp\\Setup.exe", [](auto &t) { t.versionInfo->size = 0; }, -1,
         "candidate_changed", "metadata_size", std::nullopt},
        {"launch fails", u"C:\\Temp\\Setup.exe", [](auto &t) { t.launcher->createError = 740; }, -1,
         "installer_launch_failed", "create_process", 740u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called again by hand because an earlier row has used up its session and may have changed
        // the fakes.
        SetUp();
        if (c.change)
            c.change(*this);
        EXPECT_EQ(OnRunInstaller(c.path), c.result);
        std::lock_guard guard(session->lock);
        EXPECT_EQ(session->eventQueue, std::vector<std::string>{c.event});
        // The stage is kept on success too, where it names the launch itself.
        EXPECT_EQ(session->stage, c.stage);
        EXPECT_EQ(session->hasWin32Error, c.win32Error.has_value());
        if (c.win32Error) {
            EXPECT_EQ(session->win32Error, *c.win32Error);
        }
        EXPECT_EQ(session->launched, c.result == 1);
        // Differs from sending "accepted" through QueueUpdateEvent, which marks the session
        // finished. After a launch from here the session stays unfinished, and launched carries
        // the outcome.
        EXPECT_EQ(session->finished, c.result != 1);
        // Being offered an installer means that the check itself is over, so this holds for
        // refusals as well.
        EXPECT_TRUE(session->checkDone);
        EXPECT_EQ(poster->pending, 1);
        // The installer file is closed again on each path, including the failing ones.
        EXPECT_EQ(launcher->openFiles, 0);
    }
}

TEST_F(RunInstallerTest, LaunchesWithTheFileHeldAndOnlyOnce)
{
    EXPECT_EQ(OnRunInstaller(u"C:\\Temp\\Setup.exe"), 1);
    ASSERT_EQ(launcher->launches.size(), 1u);
    const LaunchRecord &launch = launcher->launches[0];
    EXPECT_EQ(launch.application, u"C:\\Temp\\Setup.exe");
    EXPECT_EQ(launch.commandLine, BuildInstallerCommandLine(u"C:\\Temp\\Setup.exe", u"C:\\Program Files\\QORB App"));
    EXPECT_EQ(launch.workingDirectory, u"C:\\Program Files\\QORB App");
    // The file that was checked must still be open at the moment of the launch; it is closed just
    // afterwards.
    EXPECT_TRUE(launch.fileHeldOpen);

    // A second offer for the same session is refused without a trace.
    EXPECT_EQ(OnRunInstaller(u"C:\\Temp\\Other.exe"), -1);
    // Still 1: the second file was turned down before it was opened.
    EXPECT_EQ(launcher->opens, 1);
    EXPECT_EQ(poster->pending, 1);
    EXPECT_EQ(session->eventQueue.size(), 1u);
}

// These refusals come before the first check, so besides the -1 they leave no event, no wake-up
// and no stage behind.
TEST_F(RunInstallerTest, NothingHappensWithoutASessionAPathOrAfterTheEnd)
{
    EXPECT_EQ(OnRunInstaller(nullptr), -1);
    {
        std::lock_guard guard(session->lock);
        // Set by hand to stand for a session that has already ended while it is still the current
        // one.
        session->finished = true;
    }
    EXPECT_EQ(OnRunInstaller(u"C:\\Temp\\Setup.exe"), -1);
    SetCurrentUpdateSession(nullptr);
    EXPECT_EQ(OnRunInstaller(u"C:\\Temp\\Setup.exe"), -1);
    EXPECT_EQ(launcher->opens, 0);
    EXPECT_EQ(poster->pending, 0);
    EXPECT_TRUE(session->eventQueue.empty());
    // Still empty, since not even the path rule, the first stage, was reached.
    EXPECT_TRUE(session->stage.empty());
}

} // namespace
} // namespace qorb::host
