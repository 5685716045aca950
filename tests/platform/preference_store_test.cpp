/*
 * Runs PreferenceStore against real files in a temporary folder: the JSON text it writes, the
 * permissions it sets, what it does with a file it cannot parse, its shared instance, and
 * leftovers of unfinished writes. Contents are checked through separate file handles or a second
 * store, so the assertions see the disk and not one store's memory. A test that needs an existing
 * file writes it before constructing the store that must react to it.
 */
#include "platform/preference_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened reads as empty, the same as an empty file. The callers compare with
// non-empty bytes, so a missing file still fails their check.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, because QFile::open() does not. ASSERT_TRUE leaves just this
// helper on failure; the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class PreferenceStoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees files of another one. The
    // folder is deleted with the fixture.
    QTemporaryDir dir;
    // The three folders below the temporary one do not exist yet, so a store that writes here
    // first has to create them.
    QString path() const { return dir.path() + QStringLiteral("/com.qorb/app/flavor_prod/shared_preferences.json"); }
};

} // namespace

TEST_F(PreferenceStoreTest, WritesEveryChangeAtOnceAsOrderedStringObject)
{
    {
        // The inner scope destroys this store before `reopened` is built, so the later reads
        // depend on the file alone.
        PreferenceStore store(path());
        EXPECT_FALSE(store.getString(QStringLiteral("settings")));
        store.setString(QStringLiteral("settings"), QStringLiteral("{\"darkMode\":false}"));
        store.setString(QStringLiteral("odoo-session"), QStringLiteral("s"));
        store.setString(QStringLiteral("a"), QStringLiteral("1"));
        // Neither a key that was set and removed nor one that was never set may leave a trace in
        // the JSON compared below.
        store.remove(QStringLiteral("a"));
        store.remove(QStringLiteral("never-there"));
        EXPECT_EQ(store.getString(QStringLiteral("odoo-session")), QStringLiteral("s"));
        store.flush();
        // Values are JSON strings in insertion order; the last write wins.
        EXPECT_EQ(readAll(path()), QByteArray(R"({"settings":"{\"darkMode\":false}","odoo-session":"s"})"));
    }
    PreferenceStore reopened(path());
    EXPECT_EQ(reopened.getString(QStringLiteral("settings")), QStringLiteral("{\"darkMode\":false}"));
    EXPECT_FALSE(reopened.getString(QStringLiteral("a")));
    // No temporary file of the atomic write is left behind.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("shared_preferences.json")});
}

TEST_F(PreferenceStoreTest, FoldersAndFileAreOwnerOnly)
{
    PreferenceStore store(path());
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    store.flush();
    const auto ownerOnlyDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString &folder : {dir.path() + QStringLiteral("/com.qorb"), dir.path() + QStringLiteral("/com.qorb/app"),
                                  QFileInfo(path()).absolutePath()}) {
        SCOPED_TRACE(folder.toStdString());
        const auto p = QFileInfo(folder).permissions();
        // The mask drops the bits outside this comparison, among them the user bits that QFileInfo
        // reports besides the owner bits. Equality then means that the owner has full access and
        // that group and others can neither list nor enter the folder.
        EXPECT_EQ(p & (ownerOnlyDir | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                  ownerOnlyDir);
    }
    const auto filePerms = QFileInfo(path()).permissions();
    EXPECT_FALSE(filePerms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    EXPECT_TRUE(filePerms & QFile::ReadOwner);
    EXPECT_TRUE(filePerms & QFile::WriteOwner);
}

TEST_F(PreferenceStoreTest, CorruptFileIsMovedAsideBeforeTheNextWrite)
{
    struct Case {
        const char *name;
        QByteArray content;
        // When true, the name ending in .corrupt is already taken. The store must then use
        // .corrupt.1 and leave the older copy as it was.
        bool earlierCorruptCopy;
    };
    const Case cases[] = {
        {"not json", "{\"settings\": \"{", false},
        {"array", "[\"settings\"]", false},
        {"bare string", "\"text\"", false},
        {"earlier copy kept", "garbage", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir local;
        const QString file = local.path() + QStringLiteral("/prefs/shared_preferences.json");
        writeAll(file, c.content);
        if (c.earlierCorruptCopy)
            writeAll(file + QStringLiteral(".corrupt"), "older");

        PreferenceStore store(file);
        EXPECT_FALSE(store.getString(QStringLiteral("settings")));
        EXPECT_EQ(readAll(file), c.content) << "reading alone must not touch the file";

        store.setString(QStringLiteral("settings"), QStringLiteral("{}"));
        store.flush();
        const QString aside = file + (c.earlierCorruptCopy ? QStringLiteral(".corrupt.1") : QStringLiteral(".corrupt"));
        EXPECT_EQ(readAll(aside), c.content);
        if (c.earlierCorruptCopy) {
            EXPECT_EQ(readAll(file + QStringLiteral(".corrupt")), QByteArray("older"));
        }
        EXPECT_EQ(readAll(file), QByteArray(R"({"settings":"{}"})"));
    }
}

TEST_F(PreferenceStoreTest, InstanceUsesTheDefaultPathAndCanBeReset)
{
    PreferenceStore::setDefaultFilePath(path());
    PreferenceStore::resetInstanceForTesting();
    PreferenceStore::instance().setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(PreferenceStore::instance().filePath(), path());
    // Drops the instance, so the value read next has to come from the file.
    PreferenceStore::resetInstanceForTesting();
    EXPECT_EQ(PreferenceStore::instance().getString(QStringLiteral("k")), QStringLiteral("v"));
    // The default path is static and outlives the test. Clearing it and resetting the instance
    // keeps later tests in this process away from a folder that is about to be deleted.
    PreferenceStore::setDefaultFilePath(QString());
    PreferenceStore::resetInstanceForTesting();
}

// Temporary copies left by writes that never finished may hold an old session: the store
// removes them when it starts, and keeps every other file of the folder.
TEST_F(PreferenceStoreTest, StaleTemporaryFilesAreRemovedAtStart)
{
    const struct {
        const char *name;
        bool removed;
    } files[] = {
        {"shared_preferences.json.a1B2c3", true},
        {"shared_preferences.json.XXXXXX", true},
        {"shared_preferences.json.corrupt", false},
        {"shared_preferences.json.odoo-session.unreadable", false},
        {"shared_preferences.json.abc12", false},
        {"other.json.a1B2c3", false},
    };
    // The removed names are the store's file name, a dot and six characters. "corrupt" has seven,
    // "abc12" has five, and the last name belongs to another file.
    const QString folder = QFileInfo(path()).absolutePath();
    writeAll(path(), R"({"k":"v"})");
    for (const auto &f : files)
        writeAll(folder + QLatin1Char('/') + QString::fromLatin1(f.name), R"({"odoo-session":"{\"id\":\"old\"}"})");

    PreferenceStore store(path());
    EXPECT_EQ(store.getString(QStringLiteral("k")), QStringLiteral("v"));
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(QFile::exists(folder + QLatin1Char('/') + QString::fromLatin1(f.name)), !f.removed);
    }
    writeAll(folder + QStringLiteral("/shared_preferences.json.Zz9Yy8"), "{}");
    // The count is 1 because the two earlier leftovers went when the store started, which leaves
    // the file written just above.
    EXPECT_EQ(store.removeStaleTempFiles(), 1);
}
