// The real program started in a child process with one of its folders impossible to make:
// it opens its window, or says why on its standard error within seconds, never hangs without
// either. What a user who started it from a launcher sees is checked in this process, through
// the same start step: the message box that names the folder, and the home that says photos
// cannot be kept.

#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_until.h"

#include "flavors/flavor.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "ui/main_app.h"
#include "ui/modals/message_view.h"
#include "ui/pages/home/home_scaffold.h"
#include "ui/start_folder_messages.h"
#include "ui/widgets/home/photo_folder_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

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
    // What it says comes on its standard error: waiting for output wakes on that.
    child.setReadChannel(QProcess::StandardError);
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

QString screenshotFile(const QString &name)
{
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

struct BoxShown {
    bool shown = false;
    QString title;
    QString text;
    // No word of the text (a path without spaces) is wider than the text's place, so nothing
    // of it is cut off.
    bool fits = false;
    std::optional<QString> folder; // what the step gave the start
};

// The start's folder step over `dataHome` in this process. Its message box is answered as a
// user would, by its button, once it is on screen, and its picture saved as `picture`.
BoxShown startFolderStep(const QString &dataHome, const QString &picture)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    F::appFlavor = Flavor::flavor_dev_local;
    BoxShown box;
    QTimer answer;
    QDeadlineTimer bound(30000);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        auto *message = dialog ? dialog->findChild<MessageView *>() : nullptr;
        if (!message) {
            if (dialog && bound.hasExpired())
                dialog->close();
            return;
        }
        box.shown = true;
        box.title = message->title()->text();
        box.text = message->text()->text();
        box.fits = message->text()->minimumSizeHint().width() <= message->text()->contentsRect().width();
        EXPECT_TRUE(dialog->grab().save(screenshotFile(picture)));
        auto *button = message->findChild<QPushButton *>(QStringLiteral("messageButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Close"));
        button->click();
    });
    answer.start(20);
    box.folder = makeUploadFolderOrSayWhy();
    answer.stop();
    qputenv("XDG_DATA_HOME", previous);
    return box;
}

// The signed-in home against the devserver with `blocked` (below its data folder) a file;
// the text of its photo folder notice, empty without one. The home is saved as a picture.
QString homeNotice(const char *blocked, const QString &picture)
{
    DevServer::shared().reset();
    std::unique_ptr<AppTestEnv> env = AppTestEnv::started(DevServer::shared().baseUrl());
    if (blocked)
        putFileAt(env->dataFolder() + QLatin1Char('/') + QString::fromLatin1(blocked));
    settings().userType().set(QStringLiteral("b2b"));
    EXPECT_TRUE(waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))));
    _get<AppManager>().startupComplete().set(true);
    _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
    QString said;
    {
        MainApp root(MainApp::Options{.bootstrap = false});
        root.resize(1280, 720);
        root.show();
        EXPECT_TRUE(waitUntil([&root] {
            for (HomeScaffold *home : root.findChildren<HomeScaffold *>())
                if (home->isVisible() && home->requests())
                    return true;
            return false;
        }));
        QTest::qWait(600); // the home's first answers
        if (auto *notice = root.findChild<PhotoFolderNotice *>()) {
            EXPECT_TRUE(notice->isVisible());
            said = notice->text();
        }
        EXPECT_TRUE(root.grab().save(screenshotFile(picture)));
        QTest::qWait(300);
    }
    env.reset();
    return said;
}

TEST(StartWithUnmakeableFolders, OpensOrEndsWithItsMessageWithinSeconds)
{
    const bool root = ::geteuid() == 0;
    const char *uploads = "com.qorb/app/flavor_dev_local/order_process_uploads";
    const struct {
        const char *name;
        const char *blocked; // made a file, below the data folder
        bool opens;          // the window opens (else the program ends with its message)
        const char *said;    // what it says beside
        bool asRoot = true;  // root is not held back by permission bits
        // The reason the message box (or, for photos, the home) gives, before the path it
        // names, below the data folder.
        const char *reason = nullptr;
        const char *inTheWay = nullptr;
    } cases[] = {
        {"nothing in the way", "elsewhere", true, kFirstFrame},
        {"a file named like the photo folder", "com.qorb/app/flavor_dev_local/order_photos", true,
         "photos cannot be kept", true, "A file is in the way: ", "com.qorb/app/flavor_dev_local/order_photos"},
        {"a file named like the upload folder", uploads, false, kUploadFolderMessage, true, "A file is in the way: ",
         uploads},
        {"a file named like the flavour's folder", "com.qorb/app/flavor_dev_local", false, kUploadFolderMessage, true,
         "A file is in the way: ", "com.qorb/app/flavor_dev_local"},
        {"a data folder where nothing can be made", nullptr, false, kUploadFolderMessage, true,
         "New folders may not be made in ", ""},
        {"a flavour folder of another owner", "", false, kUploadFolderMessage, false,
         "New folders may not be made in ", "com.qorb/app/flavor_dev_local"},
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

        const QString picture = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))
                                + QStringLiteral(".png");
        const BoxShown box = startFolderStep(dataHome, QStringLiteral("start_message_") + picture);
        EXPECT_EQ(box.shown, !c.opens);
        EXPECT_EQ(box.folder.has_value(), c.opens);
        if (!c.opens) {
            const QString folder = dataHome + QLatin1Char('/') + QString::fromLatin1(uploads);
            // The data folder under /proc: the nearest folder that exists is /proc itself.
            const QString inTheWay = *c.inTheWay ? dataHome + QLatin1Char('/') + QString::fromLatin1(c.inTheWay)
                                                 : QStringLiteral("/proc");
            EXPECT_EQ(box.title, QStringLiteral("The program cannot start"));
            // Root's permission bits let it write in /proc, which still refuses.
            const QString reason = !c.blocked && root ? QStringLiteral("The system refused to make it.")
                                                      : QString::fromLatin1(c.reason) + inTheWay;
            EXPECT_EQ(box.text, QStringLiteral("The folder for uploaded files cannot be made: ") + folder
                                    + QStringLiteral("\n\n") + reason
                                    + QStringLiteral("\n\nThe program needs this folder and closes now."));
            EXPECT_TRUE(said.contains(folder)) << said.toStdString();
        } else {
            // The home of the signed-in user, over a data folder of its own.
            const QString notice = homeNotice(c.blocked, QStringLiteral("start_home_") + picture);
            if (!c.reason) {
                EXPECT_EQ(notice, QString());
            } else {
                const QString photos = QStringLiteral("/data/") + QString::fromLatin1(c.inTheWay);
                EXPECT_TRUE(notice.startsWith(QStringLiteral("Photos cannot be kept\nThe folder for photos cannot be made: ")))
                    << notice.toStdString();
                EXPECT_TRUE(notice.contains(photos + QStringLiteral("\n") + QString::fromLatin1(c.reason)))
                    << notice.toStdString();
                EXPECT_TRUE(notice.endsWith(photos)) << notice.toStdString();
            }
        }
        QFile::setPermissions(flavour, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}


// The message names the folder as it stands and whole: a data folder whose name holds markup,
// a placeholder or a percent sign, or one long name, as a user may give their folders.
TEST(StartWithUnmakeableFolders, TheMessageShowsAnOddlyNamedFolderWhole)
{
    const struct {
        const char *name;
        QString dataFolder; // below a temporary folder
    } cases[] = {
        {"markup and placeholders", QStringLiteral("<b>Data</b> & {folder} %1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString dataHome = temp.filePath(c.dataFolder);
        const QString flavour = dataHome + QStringLiteral("/com.qorb/app/flavor_dev_local");
        putFileAt(flavour);
        const QString picture = QStringLiteral("start_message_odd_") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))
                                + QStringLiteral(".png");
        const BoxShown box = startFolderStep(dataHome, picture);
        ASSERT_TRUE(box.shown);
        EXPECT_EQ(box.text, QStringLiteral("The folder for uploaded files cannot be made: ") + flavour
                                + QStringLiteral("/order_process_uploads\n\nA file is in the way: ") + flavour
                                + QStringLiteral("\n\nThe program needs this folder and closes now."));
        EXPECT_TRUE(box.fits) << "the folder's name is cut off";
    }
}

} // namespace
