#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

// Every test program runs with its own data and temporary folders.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TMPDIR", (home.path() + QStringLiteral("/tmp")).toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/tmp"));
    // The system's locale is the same on every machine; a test that needs another one sets
    // QORB_DEVICE_LOCALE, or runs a test of its own program in an environment it gives
    // (QORB_TEST_SYSTEM_LOCALE set).
    if (qEnvironmentVariableIsEmpty("QORB_TEST_SYSTEM_LOCALE"))
        qputenv("LC_ALL", "C.UTF-8");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
