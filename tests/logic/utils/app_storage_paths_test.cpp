/*
 * Checks where the app keeps its files and which errors it gives when a folder cannot be
 * determined or created. The path is built from a root supplied by a callback, fixed folder names
 * and the current flavour, which is a global value; the fixture therefore sets it before each test
 * and puts the old value back afterwards. Most tests work in a temporary folder, because asking
 * for a folder also creates it. The last test covers splitting a file path into the parts an
 * upload needs.
 */
#include "logic/utils/app_storage_paths.h"

#include "flavors/flavor.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The flavour is global and would leak into other tests in the same process, so the value found at
// the start is saved, including the case that none was set.
class AppStoragePathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _savedFlavor = F::appFlavor;
        F::appFlavor = Flavor::flavor_prod;
    }
    void TearDown() override { F::appFlavor = _savedFlavor; }

    QTemporaryDir dir;

private:
    std::optional<Flavor> _savedFlavor;
};

} // namespace

TEST_F(AppStoragePathsTest, FoldersResolveUnderTheRootOrFailWithTheirReason)
{
    const QString root = dir.path();
    // A regular file in place of the root: the root's text is valid, but no folder can be created
    // below it, which yields the file system error instead of InvalidLocalRoot.
    QFile blocker(root + QStringLiteral("/file-root"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Case {
        const char *name;
        std::optional<QString> localRoot;
        bool withFlavor;
        QString expectedPath; // empty when it fails
        QString expectedError;
    };
    // The folder x does not exist, so "/x/../" has to be cleaned up as text and give the same path
    // as the plain root. A missing, relative or network root, the last one recognised by its two
    // leading slashes, is refused with one common reason.
    const Case cases[] = {
        {"plain root", root, true, root + QStringLiteral("/com.qorb/app/flavor_prod/isar"), QString()},
        {"root with trailing slash and dots", root + QStringLiteral("/x/../"), true,
         root + QStringLiteral("/com.qorb/app/flavor_prod/isar"), QString()},
        {"no flavour", root, false, QString(), QStringLiteral("App storage database failed on linux (MissingFlavor)")},
        {"unknown root", std::nullopt, true, QString(),
         QStringLiteral("App storage database failed on linux (InvalidLocalRoot)")},
        {"network root", QStringLiteral("//server/share"), true, QString(),
         QStringLiteral("App storage database failed on linux (InvalidLocalRoot)")},
        {"relative root", QStringLiteral("data"), true, QString(),
         QStringLiteral("App storage database failed on linux (InvalidLocalRoot)")},
        {"root is a file", root + QStringLiteral("/file-root"), true, QString(),
         QStringLiteral("App storage database failed on linux (FileSystemException)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withFlavor)
            F::appFlavor.reset();
        AppStoragePaths paths([r = c.localRoot] { return r; });
        // Neither branch needs to know whether the row should fail. A folder returned for a
        // failing row is compared with an empty path, and an error in a good row with an empty
        // text, so both mismatches are reported.
        try {
            const QString folder = waitTask(paths.databaseDirectory());
            EXPECT_EQ(folder, c.expectedPath);
            EXPECT_TRUE(QFileInfo(folder).isDir());
        } catch (const AppStorageException &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.expectedError);
            EXPECT_EQ(e.operation(), QStringLiteral("database"));
            EXPECT_EQ(e.platform(), QStringLiteral("linux"));
        }
        // SetUp runs once per test and not per row, so the flavour removed for one row must be
        // restored for the next.
        F::appFlavor = Flavor::flavor_prod;
    }
}

// Asking again must return the existing folder with its content. The marker file written after the
// first call would be lost if the second call recreated the folder.
TEST_F(AppStoragePathsTest, EachFolderTwiceGivesTheSameOwnerOnlyFolder)
{
    AppStoragePaths paths([r = dir.path()] { return std::optional<QString>(r); });
    const QString base = dir.path() + QStringLiteral("/com.qorb/app/flavor_prod/");
    const std::pair<std::function<QCoro::Task<QString>()>, QString> folders[] = {
        {[&] { return paths.databaseDirectory(); }, QStringLiteral("isar")},
        {[&] { return paths.photoDirectory(); }, QStringLiteral("order_photos")},
        {[&] { return paths.managedUploadDirectory(); }, QStringLiteral("order_process_uploads")},
    };
    for (const auto &[get, leaf] : folders) {
        SCOPED_TRACE(leaf.toStdString());
        const QString first = waitTask(get());
        QFile marker(first + QStringLiteral("/kept"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
        EXPECT_EQ(waitTask(get()), first);
        EXPECT_EQ(first, base + leaf);
        EXPECT_TRUE(QFile::exists(first + QStringLiteral("/kept")));
        // The mask holds the read and execute bits of group and others; none of them may be set,
        // so other accounts can neither list nor enter the folder.
        EXPECT_FALSE(QFileInfo(first).permissions()
                     & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }
    // The upper folder is checked as well, here only for the bits of other users.
    EXPECT_FALSE(QFileInfo(dir.path() + QStringLiteral("/com.qorb")).permissions() & (QFile::ReadOther | QFile::ExeOther));
}

TEST_F(AppStoragePathsTest, DefaultRootIsTheUserDataFolder)
{
    // Without a callback the root is the platform's generic data location, so this test works
    // outside the temporary folder and compares with whatever Qt reports for the current user.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_FALSE(dataHome.isEmpty());
    // The temporary object lives until the end of the full expression, which is after the wait, so
    // the coroutine does not outlast it.
    EXPECT_EQ(waitTask(AppStoragePaths().photoDirectory()), dataHome + QStringLiteral("/com.qorb/app/flavor_prod/order_photos"));
}

TEST_F(AppStoragePathsTest, UploadLocationSplitsSupportedPathsOnly)
{
    struct Case {
        QString path;
        bool supported;
        QString directory;
        QString fileName;
    };
    // A file directly under the root keeps "/" as its directory and does not end up with an empty
    // one. Relative paths, paths starting with two slashes and an empty path are refused.
    const Case cases[] = {
        {QStringLiteral("/data/photo.jpg"), true, QStringLiteral("/data"), QStringLiteral("photo.jpg")},
        {QStringLiteral("/photo.jpg"), true, QStringLiteral("/"), QStringLiteral("photo.jpg")},
        {QStringLiteral("data/photo.jpg"), false, {}, {}},
        {QStringLiteral("//host/share/photo.jpg"), false, {}, {}},
        {QString(), false, {}, {}},
    };
    const AppStoragePaths paths;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Failing rows leave the loop body early, since there is no location to compare. Reaching
        // the line after the wait means the path was wrongly accepted.
        if (!c.supported) {
            try {
                waitTask(paths.uploadLocation(c.path));
                ADD_FAILURE() << "accepted";
            } catch (const AppStorageException &e) {
                EXPECT_EQ(e.reason(), QStringLiteral("UnsupportedRoot"));
                EXPECT_EQ(e.operation(), QStringLiteral("upload_path"));
            }
            continue;
        }
        const UploadLocation location = waitTask(paths.uploadLocation(c.path));
        // The base is the same for all supported paths, so the directory stays absolute and is not
        // made relative to an app folder.
        EXPECT_EQ(location.baseDirectory, QStringLiteral("root"));
        EXPECT_EQ(location.directory, c.directory);
        EXPECT_EQ(location.fileName, c.fileName);
    }
}
