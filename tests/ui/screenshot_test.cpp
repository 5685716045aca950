/*
 * Puts the shell into one startup, onboarding, login or update state after another and saves a
 * picture of each. A case first gets its own AppTestEnv, then its arrange function sets state on
 * the managers, and only then is MainApp built, without its bootstrap, shown and grabbed. The
 * translation table is the one thing emptied by hand between cases. Apart from opening the Spanish
 * data, the test checks only that each file was written, so a changed look does not fail it.
 */
#include "app_test_env.h"

#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/startup/desktop_preflight_messages.h"
#include "logic/update/desktop_update_manager.h"
#include "platform/translations.h"
#include "ui/main_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Renders the shell screens to PNG files in the build tree for a person to look at.
TEST(Screenshots, ShellScreens)
{
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);

    // arrange runs before the window exists, so the screen opens with its state already set.
    // "splash" sets nothing and shows the state a new environment starts in.
    const struct {
        const char *file;
        int width;
        std::function<void()> arrange;
    } cases[] = {
        {"splash", 1280, [] {}},
        {"splash_retry", 1280,
         [] { _get<AppManager>().startupError().set(DesktopPreflightMessages::english().startupRetryBody); }},
        {"no_connection", 1280,
         [] {
             _get<AppManager>().startupComplete().set(true);
             odoo().backendConnectivityError().set(true);
         }},
        {"onboarding", 1280,
         [] {
             _get<AppManager>().startupComplete().set(true);
             _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
         }},
        {"login", 1280,
         [] {
             settings().userType().set(QStringLiteral("b2b"));
             _get<AppManager>().startupComplete().set(true);
             _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
         }},
        {"login_es", 1280,
         [] {
             // The Spanish map the development backend serves.
             QFile demo(QStringLiteral(QORB_DEVSERVER_DATA));
             // ASSERT_TRUE returns from this lambda only. If the file cannot be opened, the
             // failure is recorded and the loop still draws and saves the window, with startup not
             // marked complete.
             ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
             const Json data = Json::parse(demo.readAll().toStdString());
             qorb::Translations::instance().setTableForTesting(data["translations"]["es_ES"]);
             settings().userType().set(QStringLiteral("b2b"));
             _get<AppManager>().startupComplete().set(true);
             _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
         }},
        {"login_compact", 600,
         [] {
             // The same state as "login" at 600 pixels instead of 1280; the height stays 720.
             settings().userType().set(QStringLiteral("b2b"));
             _get<AppManager>().startupComplete().set(true);
             _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
         }},
        {"mandatory_update", 1280,
         [] {
             _get<DesktopUpdateManager>().availableUpdate().set(DesktopUpdate{QStringLiteral("2.4.0"), true});
             _get<AppManager>().startupComplete().set(true);
             _get<AppManager>().updateStatus().set(UpdateCheckStatus::criticalUpdateRequired);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
        c.arrange();
        {
            // The inner block destroys the window before the table is emptied and before env goes.
            MainApp root(MainApp::Options{.bootstrap = false});
            root.resize(c.width, 720);
            root.show();
            QTest::qWait(1400); // entrance animations
            const QString path = folder + QStringLiteral("/") + QString::fromLatin1(c.file) + QStringLiteral(".png");
            EXPECT_TRUE(root.grab().save(path)) << path.toStdString();
        }
        // Translations is one shared instance: without this, the table set by "login_es" would
        // still be there for "login_compact", the next case.
        qorb::Translations::instance().setTableForTesting(Json::object());
    }
}

} // namespace
