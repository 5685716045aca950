// The update card of the application library against the real host window:
// every byte goes through the host's exported messenger and the codec.

#include "app_test_env.h"

#include "host/qt/host_window.h"
#include "logic/update/desktop_update_manager.h"
#include "platform/channels.h"
#include "platform/codec/messenger_api.h"
#include "platform/preference_store.h"
#include "ui/widgets/desktop_update_card.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

namespace qorb::host {
namespace {

// A stand-in library entry whose root view is the update card.
struct CardLibrary {
    // The entry points are plain static functions with no context argument, so the test passes its
    // manager through this pointer and must set it before the window starts the application.
    static inline DesktopUpdateManager *manager = nullptr;

    static QWidget *start(const QorbAppHostApi *api)
    {
        // Installed before the card is built and removed in stop() only after the card is deleted,
        // so the messenger is in place for the card's whole life.
        HostMessenger::install(std::make_shared<ImportedMessenger>(*api->messenger));
        auto *root = new QWidget;
        new DesktopUpdateCard(*manager, root);
        return root;
    }
    static void stop(QWidget *root)
    {
        delete root;
        HostMessenger::uninstall();
    }
};

TEST(UpdateInstallThroughHost, DevelopmentBuildIsRefusedAndTheDiagnosticStored)
{
    AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
    DesktopUpdateManager manager;
    CardLibrary::manager = &manager;
    manager.availableUpdate().set(DesktopUpdate{QStringLiteral("9.0.0"), false});
    {
        HostWindow window(AppEntryPoints{&CardLibrary::start, &CardLibrary::stop},
                          UpdateSettings{"https://updates.qorb.example/", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="});
        // Qt can quit the application when the last window with this attribute closes; clearing it
        // keeps this window's closing from doing that.
        window.setAttribute(Qt::WA_QuitOnClose, false);
        ASSERT_TRUE(window.startApplication({}, "flavor_dev_local"));
        auto *install = window.findChild<QPushButton *>(QStringLiteral("desktopUpdateInstall"));
        ASSERT_NE(install, nullptr);
        install->click();
        // The click may return before the host's answer is in, so qWaitFor keeps processing events
        // for up to 10 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.diagnostic().value().has_value(); }, 10000));
        EXPECT_FALSE(manager.installing().value());
        window.stopApplication();
    }
    const std::optional<QString> stored
        = PreferenceStore::instance().getString(QStringLiteral("desktop_update_diagnostic.flavor_prod"));
    ASSERT_TRUE(stored);
    // The raw text is compared, so key order and spacing count as well as the values.
    EXPECT_EQ(*stored, QStringLiteral(R"({"target_version":"9.0.0","code":"invalid_update_request","stage":"native_callback"})"));
}

} // namespace
} // namespace qorb::host
