/*
 * Checks that the map for the device's language is fetched once at startup and that the login
 * screen is built with its words. For each locale the test sets the device variable, builds the
 * environment on the shared development server, waits for startTranslations and only then opens
 * MainApp. The variable and the Translations instance outlive a case, so each round ends by
 * putting them back.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"

#include "i18n/supported_locales.h"
#include "i18n/translation_start.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/settings_manager.h"
#include "platform/translations.h"
#include "ui/main_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A run that starts in Spanish or German loads that map before any change of language,
// so the first screen already speaks it.
TEST(StartingLanguage, DeviceLocaleMapIsLoadedAndTheLoginSpeaksIt)
{
    // de_AT is the case where device and map differ: an Austrian device is expected to fetch
    // de/DE.
    const struct {
        const char *device;
        const char *path;
        const char *title;
        const char *user;
        const char *connect;
    } cases[] = {
        {"es_ES", "/app/trans/es/ES", "Iniciar sesión", "Usuario", "Conectar"},
        {"de_AT", "/app/trans/de/DE", "Anmelden", "Benutzername", "Verbinden"},
    };
    DevServer &server = DevServer::shared();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        server.reset();
        qputenv("QORB_DEVICE_LOCALE", c.device);
        AppTestEnv env(server.baseUrl());
        // Drops whatever was requested while env was built, so the single request expected below
        // comes from startTranslations.
        server.clearLog();
        waitTask(startTranslations(AppManager::translationBackend()), 30000);
        EXPECT_EQ(server.requestsTo(QString::fromLatin1(c.path)).size(), 1u);

        settings().userType().set(QStringLiteral("b2b"));
        _get<AppManager>().startupComplete().set(true);
        _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
        {
            MainApp root(MainApp::Options{.bootstrap = false});
            root.resize(1280, 720);
            root.show();
            QCoreApplication::processEvents();
            auto *title = root.findChild<QLabel *>(QStringLiteral("loginTitle"));
            auto *user = root.findChild<QLineEdit *>(QStringLiteral("login_user_input"));
            auto *connect = root.findChild<QPushButton *>(QStringLiteral("loginConnect"));
            // The three pointers are dereferenced next, so a widget that is not found has to end
            // the test here.
            ASSERT_TRUE(title && user && connect);
            // The expected words hold letters outside ASCII, as in "Iniciar sesión", hence
            // fromUtf8 here and fromLatin1 for the path.
            EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
            EXPECT_EQ(user->accessibleName(), QString::fromUtf8(c.user));
            EXPECT_EQ(connect->accessibleName(), QString::fromUtf8(c.connect));
        }
        qunsetenv("QORB_DEVICE_LOCALE");
        auto &layer = qorb::Translations::instance();
        // Without these resets the German case would begin with the Spanish table and locale.
        layer.configure({}, qorb::fallbackLocale(), {}, {});
        layer.setTableForTesting(Json::object());
        layer.setInitialLocale(qorb::fallbackLocale());
    }
}

} // namespace
