/*
 * Runs the credential store against a real secret service, first alone and then through sign-in,
 * session renewal and logout. What the store claims is compared with what readKeyring finds
 * through a separate KeychainSecretStore, so an answer held only in the tested object would not
 * pass. The second test depends on order: the keyring-backed store is registered before the
 * manager is initialised, and the entries must have arrived before the sessions expire.
 */
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_until.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/secure_credentials_store.h"
#include "logic/settings_manager.h"
#include "platform/secret_store.h"
#include "platform/service_locator.h"

#include <gtest/gtest.h>

// These tests run on a session bus of their own with an unlocked gnome-keyring.
namespace {

using Pair = std::pair<std::optional<QString>, std::optional<QString>>;

const QString kLogin = QStringLiteral("demo@qorb.example");
const QString kPassword = QStringLiteral("demo");

// Returns login and password in that order, as SecureCredentialsStore::read does; a missing entry
// is nullopt, so Pair() stands for an empty keyring.
Pair readKeyring()
{
    KeychainSecretStore keyring;
    return {waitTask(keyring.read(QString::fromLatin1(SecureCredentialsStore::userKey))),
            waitTask(keyring.read(QString::fromLatin1(SecureCredentialsStore::passwordKey)))};
}

TEST(KeyringCredentials, SaveReadAndClearGoThroughTheSecretService)
{
    SecureCredentialsStore store(std::make_unique<KeychainSecretStore>());
    const Pair saved(QStringLiteral("ana@clinic.example"), QStringLiteral("pässword \"with\" quotes"));
    waitTask(store.save(*saved.first, *saved.second));
    EXPECT_EQ(waitTask(store.read()), saved);
    EXPECT_EQ(readKeyring(), saved) << "a second client of the service sees the same entries";
    EXPECT_TRUE(waitTask(store.hasCredentials()));
    waitTask(store.clear());
    EXPECT_EQ(waitTask(store.read()), Pair());
    EXPECT_EQ(readKeyring(), Pair());
}

TEST(KeyringCredentials, RenewalSignsInWithTheStoredCredentialsAndLogoutDeletesThem)
{
    DevServer &server = DevServer::shared();
    server.reset();
    // Has to exist before the registration below, which replaces the store that the environment
    // brings.
    AppTestEnv env(server.baseUrl());
    // The system's secret service instead of the environment's in-memory store.
    qorb::ServiceLocator::instance().registerLazySingleton<SecureCredentialsStore>(
        [] { return std::make_unique<SecureCredentialsStore>(std::make_unique<KeychainSecretStore>()); });
    waitTask(settings().load());
    odoo().init();
    ASSERT_TRUE(waitTask(odoo().login(nullptr, kPassword, kLogin)));
    // Saved in the background of the sign-in.
    EXPECT_TRUE(waitUntil([] { return readKeyring() == Pair(kLogin, kPassword); }));

    // The credentials are in the keyring by now, so the renewal can use them. Clearing the log
    // drops the first sign-in's request, so the single authenticate request counted below is the
    // renewal's.
    server.expireSessions();
    server.clearLog();
    EXPECT_FALSE(waitTask(odoo().getTemporalAccessToken()).isEmpty());
    const auto renewals = server.requestsTo(QStringLiteral("/web/session/authenticate"));
    ASSERT_EQ(renewals.size(), 1u);
    const Json &params = renewals[0]["json"]["params"];
    EXPECT_EQ(params["login"], kLogin.toStdString());
    // The log hides the password; the server accepting it shows the stored one was sent.
    EXPECT_EQ(params["password"], "<hidden>");
    EXPECT_TRUE(odoo().loggedIn().value());

    EXPECT_TRUE(waitTask(odoo().logout()));
    EXPECT_EQ(waitTask(credentialsStore().read()), Pair());
    EXPECT_EQ(readKeyring(), Pair());
}

} // namespace
