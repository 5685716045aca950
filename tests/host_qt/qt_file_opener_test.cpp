#include "host/core/selected_file_channel_handler.h"
#include "host/qt/qt_file_opener.h"

#include <gtest/gtest.h>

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
        file = dir.filePath(QStringLiteral("photo 1 (ä).jpg"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link.jpg"))));
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
    }

    static std::u16string u16(const QString &s) { return s.toStdU16String(); }

    QTemporaryDir dir;
    QString file;
    std::vector<QUrl> opened;
    bool fileOpens = true;
    bool folderOpens = true;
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
        EXPECT_EQ(opener.ReadPathKind(u16(c.path)), c.kind);
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(QtFileOpenerTest, OpensTheFileOrItsFolder)
{
    EXPECT_TRUE(opener.OpenWithDefaultProgram(u16(file)));
    EXPECT_TRUE(opener.RevealInFolder(u16(file)));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(file));
    EXPECT_EQ(opened[0].toLocalFile(), file);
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
        std::size_t urls;
    };
    const std::string path = file.toStdString();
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
        opened.clear();
        fileOpens = c.fileOpens;
        folderOpens = c.folderOpens;
        EXPECT_STREQ(handler.OpenSelectedFile(c.argument), c.answer);
        EXPECT_EQ(opened.size(), c.urls);
    }
}

} // namespace
} // namespace qorb::host
