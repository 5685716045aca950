#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// One run of the child in a font configuration: its exit and what it printed.
struct ChildRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
};

ChildRun runChild(const QString &mode, const QString &configFile, const QString &cacheFolder)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheFolder);
    if (!configFile.isEmpty())
        env.insert(QStringLiteral("FONTCONFIG_FILE"), configFile);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(QORB_FONT_PREPARE_CHILD_PATH), {mode});
    ChildRun run;
    run.finished = child.waitForFinished(60000);
    run.status = child.exitStatus();
    run.code = child.exitCode();
    run.out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    return run;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The font configuration read ahead on a thread of its own changes nothing a screen draws
// with, whatever the system's configuration: the families, Roboto and the text's pixels are
// those of fonts loaded without it, also when Qt's font database asks while the read runs;
// and a program that leaves while the read runs ends as usual.
TEST(FontPreparation, ReadAheadDrawsAsLoadingAloneAndLeavesCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("no-fonts"));
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString noFonts = dir.filePath(QStringLiteral("no-fonts.conf"));
    write(noFonts, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + empty.toUtf8() + "</dir></fontconfig>\n");
    const QString broken = dir.filePath(QStringLiteral("broken.conf"));
    write(broken, "<?xml version=\"1.0\"?>\n<fontconfig><dir>unclosed<match></fontconfig\n");
    const struct {
        const char *name;
        QString configFile; // FONTCONFIG_FILE; empty for the system's
    } configs[] = {
        {"the system's configuration", QString()},
        {"a configuration that knows no font (Roboto missing)", noFonts},
        {"a configuration file that does not exist", dir.filePath(QStringLiteral("absent.conf"))},
        {"a configuration file that does not parse", broken},
    };
    const QString cache = dir.filePath(QStringLiteral("cache"));
    for (const auto &config : configs) {
        SCOPED_TRACE(config.name);
        const ChildRun plain = runChild(QStringLiteral("plain"), config.configFile, cache);
        ASSERT_TRUE(plain.finished);
        ASSERT_EQ(plain.status, QProcess::NormalExit);
        ASSERT_EQ(plain.code, 0);
        ASSERT_TRUE(plain.out.startsWith(QStringLiteral("families="))) << plain.out.toStdString();
        for (const char *mode : {"load", "race"}) {
            SCOPED_TRACE(mode);
            const ChildRun ahead = runChild(QString::fromLatin1(mode), config.configFile, cache);
            ASSERT_TRUE(ahead.finished);
            EXPECT_EQ(ahead.status, QProcess::NormalExit);
            EXPECT_EQ(ahead.code, 0);
            EXPECT_EQ(ahead.out, plain.out);
        }
        for (int round = 0; round < 5; ++round) {
            const ChildRun leave = runChild(QStringLiteral("leave"), config.configFile, cache);
            ASSERT_TRUE(leave.finished);
            EXPECT_EQ(leave.status, QProcess::NormalExit);
            EXPECT_EQ(leave.code, 0);
        }
    }
}

} // namespace
