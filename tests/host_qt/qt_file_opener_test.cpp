/*
 * Checks how a selected path is classified, opened or revealed, on two levels. With an injected
 * open function the fixture records each URL and decides whether files and folders open, which
 * covers the path handling and the channel handler's fallback from the file to its folder. The
 * default-constructed opener then runs against association files written for the test: Desktop
 * points the XDG variables at its own folders and must be filled before the opener is asked, while
 * DesktopRecorder receives the file URLs in place of the desktop.
 */
#include "host/core/selected_file_channel_handler.h"
#include "host/qt/qt_file_opener.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace qorb::host {
namespace {

class QtFileOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The space, the parentheses and the non-ASCII letter make the path change when it is
        // encoded as a URL, so a lost or doubled encoding step shows up.
        file = dir.filePath(QStringLiteral("photo 1 (ä).jpg"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link.jpg"))));
        // The target does not exist; the link is created all the same and has to read as
        // unavailable.
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
    }

    static std::u16string u16(const QString &s) { return s.toStdU16String(); }

    QTemporaryDir dir;
    QString file;
    std::vector<QUrl> opened;
    bool fileOpens = true;
    bool folderOpens = true;
    // The callback reads the two flags through this at call time, so a test can change them after
    // the opener was built. Whether the URL names a folder decides which flag answers.
    QtFileOpener opener{[this](const QUrl &url) {
        opened.push_back(url);
        return QFileInfo(url.toLocalFile()).isDir() ? folderOpens : fileOpens;
    }};
};

TEST_F(QtFileOpenerTest, PathKinds)
{
    struct Case {
        const char *name;
        QString path;
        PathKind kind;
    };
    const Case cases[] = {
        {"file", file, PathKind::file},
        {"folder", dir.path(), PathKind::directory},
        {"missing", dir.filePath(QStringLiteral("missing.pdf")), PathKind::unavailable},
        {"link to a file", dir.filePath(QStringLiteral("link.jpg")), PathKind::file},
        {"dangling link", dir.filePath(QStringLiteral("dangling")), PathKind::unavailable},
        {"empty", QString(), PathKind::unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Links are judged by their target: link.jpg counts as a file, dangling as unavailable.
        EXPECT_EQ(opener.ReadPathKind(u16(c.path)), c.kind);
    }
    // Reading the kind must not open anything.
    EXPECT_TRUE(opened.empty());
}

TEST_F(QtFileOpenerTest, OpensTheFileOrItsFolder)
{
    EXPECT_TRUE(opener.OpenWithDefaultProgram(u16(file)));
    EXPECT_TRUE(opener.RevealInFolder(u16(file)));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(file));
    // Decoding the URL has to give back the exact path, special characters included.
    EXPECT_EQ(opened[0].toLocalFile(), file);
    // Revealing opens the folder that holds the file; the file itself is not part of the URL.
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(dir.path()));
}

// The channel's answer through the Qt opener: opened, revealed after a failed
// open, failed when neither works or the path is no file.
TEST_F(QtFileOpenerTest, ChannelAnswers)
{
    SelectedFileChannelHandler handler(opener);
    struct Case {
        const char *name;
        EncodableValue argument;
        bool fileOpens;
        bool folderOpens;
        const char *answer;
        // Counts the attempts, failed ones included: a file that does not open followed by its
        // folder makes 2. At 0 the path was turned down before anything was tried.
        std::size_t urls;
    };
    const std::string path = file.toStdString();
    // In the last case the explicit length of 2 keeps the NUL, where a plain C string would end.
    // The part before the NUL names an existing file, so a path cut there would be opened instead
    // of failing.
    const Case cases[] = {
        {"opened", EncodableValue(path), true, true, "opened", 1},
        {"revealed", EncodableValue(path), false, true, "revealed", 2},
        {"neither", EncodableValue(path), false, false, "failed", 2},
        {"folder", EncodableValue(dir.path().toStdString()), true, true, "failed", 0},
        {"missing", EncodableValue(dir.filePath(QStringLiteral("nope")).toStdString()), true, true, "failed", 0},
        {"with NUL", EncodableValue(path + std::string("\0x", 2)), true, true, "failed", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the record is emptied before each.
        opened.clear();
        fileOpens = c.fileOpens;
        folderOpens = c.folderOpens;
        EXPECT_STREQ(handler.OpenSelectedFile(c.argument), c.answer);
        EXPECT_EQ(opened.size(), c.urls);
    }
}

// Records the addresses the desktop services were asked to open, in place of the desktop.
class DesktopRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the slot by name through the meta-object, which is why the class needs Q_OBJECT and
    // the .moc include at the end. The destructor unregisters it, so each case's recorder serves
    // its own case only.
    DesktopRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DesktopRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.push_back(url); }
};

// The desktop's association lists and caches, in folders of the test's own.
struct Desktop {
    // Saves the four variables before overwriting them. Their order in the list matters: saved[1]
    // below is XDG_DATA_DIRS.
    Desktop()
    {
        for (const char *name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            saved.push_back({name, qgetenv(name)});
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("system")).toUtf8());
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("xdg")).toUtf8());
        // The types themselves still come from the system's type database.
        QDir().mkpath(root.filePath(QStringLiteral("system")));
        // Unset or empty means the two default folders of the XDG base directory specification.
        const QByteArray dirs = saved[1].second.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : saved[1].second;
        for (const QString &dir : QString::fromUtf8(dirs).split(u':', Qt::SkipEmptyParts)) {
            if (QFileInfo::exists(dir + QStringLiteral("/mime/mime.cache"))) {
                // Only the mime folder is linked in, not its sibling applications folder, so types
                // are recognised while the machine's own associations stay out. The first folder
                // with a cache is taken, as the link's name can be used once.
                QFile::link(dir + QStringLiteral("/mime"), root.filePath(QStringLiteral("system/mime")));
                break;
            }
        }
    }
    ~Desktop()
    {
        for (const auto &[name, value] : saved) {
            // A null value means the variable was not set, as opposed to set but empty, so it is
            // removed rather than restored as an empty string.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // The first part of the relative path picks the variable it falls under: home, system, config
    // or xdg. The file is flushed and closed when f goes out of scope.
    void write(const QString &relative, const QByteArray &text)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir root;
    std::vector<std::pair<const char *, QByteArray>> saved;
};

// The desktop starts its launcher and reports success whether or not a program opens the
// type: the file counts as opened only where an installed program is associated with its
// type, else the folder is shown where one opens folders, else nothing opens and the answer
// says so.
TEST_F(QtFileOpenerTest, OpenedOnlyWhereAProgramIsAssociatedWithTheType)
{
    const QString notes = dir.filePath(QStringLiteral("notes.csv"));
    // The file stays empty, so its type comes from the name. The shared MIME database lists
    // text/csv as a kind of text/plain, which lets a program for plain text open it.
    QFile(notes).open(QIODevice::WriteOnly);
    // Ends in a newline within its only group, so a case can append "Hidden=true" as a further
    // key.
    const QByteArray viewer = "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\n";
    struct Case {
        const char *name;
        std::vector<std::pair<QString, QByteArray>> files;
        QString path;
        const char *answer;
        // Unlike in ChannelAnswers, a file without a program is never handed to the desktop:
        // "revealed" counts 1, the folder alone.
        std::size_t urls;
    };
    const QString photo = file;
    // An entry's id can stand for a path below applications, a dash marking a folder:
    // acme-viewer.desktop is found as acme/viewer.desktop. Not each dash does so:
    // kde4-my-app.desktop is kde4/my-app.desktop.
    const Case cases[] = {
        {"nothing associated", {}, photo, "failed", 0},
        {"a folder program only", {{"system/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=files.desktop;\n"},
                                   {"system/applications/files.desktop", viewer}},
         photo, "revealed", 1},
        {"the type in the system cache", {{"system/applications/mimeinfo.cache", "[MIME Cache]\nimage/jpeg=viewer.desktop;\n"},
                                          {"system/applications/viewer.desktop", viewer}},
         photo, "opened", 1},
        {"listed, never installed", {{"system/applications/mimeinfo.cache", "[MIME Cache]\nimage/jpeg=gone.desktop;\n"}},
         photo, "failed", 0},
        {"the user's default, in a vendor folder", {{"config/mimeapps.list", "[Default Applications]\nimage/jpeg=acme-viewer.desktop\n"},
                                                    {"home/applications/acme/viewer.desktop", viewer}},
         photo, "opened", 1},
        {"a removed association only", {{"config/mimeapps.list", "[Removed Associations]\nimage/jpeg=viewer.desktop;\n"},
                                        {"home/applications/viewer.desktop", viewer}},
         photo, "failed", 0},
        {"a type it is a kind of", {{"home/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=viewer.desktop;\n"},
                                    {"home/applications/viewer.desktop", viewer}},
         notes, "opened", 1},
        {"the cache's only program removed by the user",
         {{"home/applications/mimeinfo.cache", "[MIME Cache]\nimage/jpeg=viewer.desktop;\n"},
          {"home/applications/viewer.desktop", viewer},
          {"config/mimeapps.list", "[Removed Associations]\nimage/jpeg=viewer.desktop;\n"}},
         photo, "failed", 0},
        {"the only entry deleted (hidden)", {{"home/applications/mimeinfo.cache", "[MIME Cache]\nimage/jpeg=viewer.desktop;\n"},
                                             {"home/applications/viewer.desktop", viewer + "Hidden=true\n"}},
         photo, "failed", 0},
        {"the first program deleted (hidden), a second installed",
         {{"home/applications/mimeinfo.cache", "[MIME Cache]\nimage/jpeg=gone.desktop;viewer.desktop;\n"},
          {"home/applications/gone.desktop", viewer + "Hidden=true\n"},
          {"home/applications/viewer.desktop", viewer}},
         photo, "opened", 1},
        {"a name climbing out of the folder", {{"config/mimeapps.list", "[Default Applications]\nimage/jpeg=../../config/mimeapps.list\n"},
                                               {"home/applications/other.desktop", viewer}},
         photo, "failed", 0},
        {"a folder named like an entry", {{"home/applications/mimeinfo.cache", "[MIME Cache]\nimage/jpeg=dir.desktop;\n"},
                                          {"home/applications/dir.desktop/x", ""}},
         photo, "failed", 0},
        {"a vendor folder, a dash in the entry's own name",
         {{"home/applications/mimeinfo.cache", "[MIME Cache]\nimage/jpeg=kde4-my-app.desktop;\n"},
          {"home/applications/kde4/my-app.desktop", viewer}},
         photo, "opened", 1},
    };
    // Existing on disk is not enough for an entry. From home/applications,
    // ../../config/mimeapps.list leads to the very list the case wrote, and dir.desktop exists as
    // a folder, yet both must fail. A hidden entry counts as not installed, but the search goes
    // on: gone.desktop;viewer.desktop still opens through the second.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of folders for each case, so no association carries over. Declared first, it
        // is destroyed last, and the variables stay redirected while the opener and handler exist.
        Desktop desktop;
        for (const auto &[relative, text] : c.files)
            desktop.write(relative, text);
        DesktopRecorder recorder;
        // Built without an open function, so it takes its own route through the associations and
        // desktop services, not the fixture's callback.
        QtFileOpener real;
        SelectedFileChannelHandler handler(real);
        EXPECT_STREQ(handler.OpenSelectedFile(EncodableValue(c.path.toStdString())), c.answer);
        EXPECT_EQ(recorder.urls.size(), c.urls);
    }
}

} // namespace
} // namespace qorb::host

#include "qt_file_opener_test.moc"
