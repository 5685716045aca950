// The real program started in a child process with one of its folders impossible to make:
// it opens its window, or ends with its message, within seconds, never hangs without either.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

#include <unistd.h>

namespace {

constexpr const char *kFirstFrame = "qorb-marker: first_frame";
constexpr const char *kUploadFolderMessage = "app: the folder for uploaded files cannot be made";

void putFileAt(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("in the way");
}

// What the program wrote on its standard error until `wanted` appeared, it ended, or the
// bound passed; the program is ended then.
QString startAndWatch(const QString &dataHome, const QString &tempFolder, const QString &wanted)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("TMPDIR"), tempFolder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QORB_BENCH_MARKERS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QORB_BACKEND_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(QORB_APP_PATH), {});
    if (!child.waitForStarted())
        return QStringLiteral("(did not start)");
    QString said;
    const QDeadlineTimer bound(30000);
    while (!said.contains(wanted) && child.state() == QProcess::Running && !bound.hasExpired()) {
        child.waitForReadyRead(int(std::max<qint64>(1, bound.remainingTime())));
        said += QString::fromLocal8Bit(child.readAllStandardError());
    }
    said += QString::fromLocal8Bit(child.readAllStandardError());
    if (child.state() == QProcess::Running) {
        child.kill();
        child.waitForFinished(10000);
    }
    return said;
}

TEST(StartWithUnmakeableFolders, OpensOrEndsWithItsMessageWithinSeconds)
{
    const bool root = ::geteuid() == 0;
    const struct {
        const char *name;
        const char *blocked; // made a file, below the data folder
        bool opens;          // the window opens (else the program ends with its message)
        const char *said;    // what it says beside
        bool asRoot = true;  // root is not held back by permission bits
    } cases[] = {
        {"a file named like the photo folder", "com.qorb/app/flavor_dev_local/order_photos", true,
         "photos cannot be kept"},
        {"a file named like the upload folder", "com.qorb/app/flavor_dev_local/order_process_uploads", false,
         kUploadFolderMessage},
        {"a file named like the flavour's folder", "com.qorb/app/flavor_dev_local", false, kUploadFolderMessage},
        {"a data folder where nothing can be made", nullptr, false, kUploadFolderMessage},
        {"a flavour folder of another owner", "", false, kUploadFolderMessage, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (root && !c.asRoot)
            continue;
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString tempFolder = temp.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tempFolder);
        QString dataHome = temp.filePath(QStringLiteral("data"));
        const QString flavour = dataHome + QStringLiteral("/com.qorb/app/flavor_dev_local");
        if (!c.blocked) {
            // No one, root included, makes a folder here.
            dataHome = QStringLiteral("/proc/qorb-data");
        } else if (!*c.blocked) {
            QDir().mkpath(flavour);
            QFile::setPermissions(flavour, QFile::ReadOwner | QFile::ExeOwner);
        } else {
            putFileAt(dataHome + QLatin1Char('/') + QString::fromLatin1(c.blocked));
        }
        const QString said = startAndWatch(dataHome, tempFolder, QString::fromLatin1(c.opens ? kFirstFrame : c.said));
        EXPECT_EQ(said.contains(QLatin1String(kFirstFrame)), c.opens) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.said))) << said.toStdString();
        QFile::setPermissions(flavour, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

} // namespace
