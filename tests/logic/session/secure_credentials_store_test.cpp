/*
 * Checks how a credentials store behaves over an in-memory secret store that can be told to fail
 * or to report itself unreachable. The SecureCredentialsStore tests build a Fixture, seed entries
 * straight into the memory store, drive the credentials store through waitTask, and compare the
 * answers and the entries left in memory. The raw pointer kept beside the store is the way in for
 * seeding, forced failures and inspection. The keychain test stands apart: it runs a
 * KeychainSecretStore against a session bus address that does not exist.
 */
#include "logic/session/secure_credentials_store.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTimer>

namespace {

using Pair = std::pair<std::optional<QString>, std::optional<QString>>;

struct Fixture {
    // Non-owning: ownership goes to store, so this pointer is good only while store lives.
    MemorySecretStore *memory;
    SecureCredentialsStore store;

    Fixture() : Fixture(std::make_unique<MemorySecretStore>()) {}
    // Members are initialised in declaration order, so m.get() runs before the move. With memory
    // declared after store it would be read from an emptied pointer and be null.
    explicit Fixture(std::unique_ptr<MemorySecretStore> m) : memory(m.get()), store(std::move(m)) {}

    // A nullopt writes nothing and leaves the key absent, while an empty QString is written as a
    // value, so the cases can test both.
    void put(const char *key, const std::optional<QString> &value)
    {
        if (value)
            waitTask(memory->write(QString::fromLatin1(key), *value));
    }
};

} // namespace

TEST(SecureCredentialsStore, HasCredentialsOnlyWithBothValuesNonEmpty)
{
    struct Case {
        const char *name;
        std::optional<QString> login;
        std::optional<QString> password;
        bool storeFails;
        bool expected;
    };
    const Case cases[] = {
        {"before any login", std::nullopt, std::nullopt, false, false},
        {"both stored", QStringLiteral("ana"), QStringLiteral("pw"), false, true},
        {"empty password", QStringLiteral("ana"), QString(), false, false},
        {"empty login", QString(), QStringLiteral("pw"), false, false},
        {"password only", std::nullopt, QStringLiteral("pw"), false, false},
        {"failing store", QStringLiteral("ana"), QStringLiteral("pw"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.put("odoo_user", c.login);
        f.put("odoo_pass", c.password);
        // Set only after seeding, because put() writes through the same memory store and would
        // fail too.
        f.memory->setFailAlways(c.storeFails);
        EXPECT_EQ(waitTask(f.store.hasCredentials()), c.expected);
    }
}

TEST(SecureCredentialsStore, SaveReadClearRoundTrip)
{
    Fixture f;
    // Pair() holds two nullopts, so absent entries must not come back as empty strings.
    EXPECT_EQ(waitTask(f.store.read()), Pair());
    waitTask(f.store.save(QStringLiteral("ana"), QStringLiteral("pw")));
    EXPECT_EQ(waitTask(f.store.read()), Pair(QStringLiteral("ana"), QStringLiteral("pw")));
    waitTask(f.store.clear());
    EXPECT_EQ(waitTask(f.store.read()), Pair());
    EXPECT_TRUE(f.memory->entries().empty());
}

TEST(SecureCredentialsStore, FailureStopsTheOperationWithoutReachingTheCaller)
{
    struct Case {
        const char *name;
        // Counted from the failOnOperation call: two seeding writes come before it, yet 1 still
        // means the first call made by run.
        int failingOperation; // 1 = the operation's first store call
        std::function<void(SecureCredentialsStore &)> run;
        // The entries left show the call order. The login goes first, so a save that fails on call
        // 2 leaves the new login beside old-pw, and a clear that fails on call 2 leaves only the
        // password.
        std::map<QString, QString> remaining;
    };
    const std::map<QString, QString> both{{QStringLiteral("odoo_pass"), QStringLiteral("old-pw")},
                                          {QStringLiteral("odoo_user"), QStringLiteral("old")}};
    const Case cases[] = {
        {"save fails on the password", 2,
         [](SecureCredentialsStore &s) { waitTask(s.save(QStringLiteral("new"), QStringLiteral("new-pw"))); },
         {{QStringLiteral("odoo_pass"), QStringLiteral("old-pw")}, {QStringLiteral("odoo_user"), QStringLiteral("new")}}},
        {"save fails on the login", 1,
         [](SecureCredentialsStore &s) { waitTask(s.save(QStringLiteral("new"), QStringLiteral("new-pw"))); }, both},
        {"clear fails on the password", 2, [](SecureCredentialsStore &s) { waitTask(s.clear()); },
         {{QStringLiteral("odoo_pass"), QStringLiteral("old-pw")}}},
        {"clear fails on the login", 1, [](SecureCredentialsStore &s) { waitTask(s.clear()); }, both},
        {"read fails on the password gives nothing at all", 2,
         [](SecureCredentialsStore &s) { EXPECT_EQ(waitTask(s.read()), Pair()); }, both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.put("odoo_user", QStringLiteral("old"));
        f.put("odoo_pass", QStringLiteral("old-pw"));
        f.memory->failOnOperation(c.failingOperation);
        EXPECT_NO_THROW(c.run(f.store));
        EXPECT_EQ(f.memory->entries(), c.remaining);
    }
}

// Without a reachable secret service the keychain store fails within its time-out instead
// of hanging, and never falls back to keeping the value elsewhere.
TEST(KeychainSecretStore, UnavailableServiceFailsWithinTheTimeOut)
{
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qorb-test-bus");
    KeychainSecretStore keychain(QStringLiteral("com.qorb.app.test"), std::chrono::milliseconds(3000));
    EXPECT_THROW(waitTask(keychain.write(QStringLiteral("probe"), QStringLiteral("value"))), SecretStoreError);
    EXPECT_THROW(waitTask(keychain.read(QStringLiteral("probe"))), SecretStoreError);
    // A null array means the variable was not set at the start, so it is removed again rather than
    // set to an empty string.
    if (savedBus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}

// A store that says it cannot be reached is not tried: every operation ends as its failure
// would, with nothing read, written or deleted.
TEST(SecureCredentialsStore, UnreachableStoreIsNotTried)
{
    Fixture f;
    f.put("odoo_user", QStringLiteral("ana"));
    f.put("odoo_pass", QStringLiteral("pw"));
    // The seeding writes went through the same store, so the check at the end compares with this
    // baseline and not with zero.
    const int before = f.memory->operationCount();
    f.memory->setUnreachableReason(QStringLiteral("no session bus"));

    EXPECT_EQ(waitTask(f.store.read()), Pair());
    EXPECT_FALSE(waitTask(f.store.hasCredentials()));
    waitTask(f.store.save(QStringLiteral("new"), QStringLiteral("new-pw")));
    f.store.saveInBackground(QStringLiteral("new"), QStringLiteral("new-pw"));
    waitTask(f.store.clear());

    // An unchanged count rules out reads as well, which the entries below could not show.
    EXPECT_EQ(f.memory->operationCount(), before);
    EXPECT_EQ(f.memory->entries().at(QStringLiteral("odoo_user")), QStringLiteral("ana"));
    EXPECT_EQ(f.memory->entries().at(QStringLiteral("odoo_pass")), QStringLiteral("pw"));
}
