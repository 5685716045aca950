/*
 * Checks how the settings manager loads, changes, saves and cleans one JSON document kept under
 * the key settings in a preference file. The fixture supplies a temporary directory, a store and a
 * fixed flavor, with helpers that read the stored text, build the expected text and run queued
 * events. Changing a setting queues a save on the event loop, so the tests look at the store
 * before and after drainQueuedWork. Quitting or destroying the manager must write a waiting save
 * without the loop. SavedMap is tested last, on its own.
 */
#include "logic/settings_manager.h"

#include "flavors/flavor.h"
#include "platform/preference_store.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class SettingsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flavor is global state, so it is saved here and put back in TearDown; otherwise
        // later tests in the same process would run as prod.
        _savedFlavor = F::appFlavor;
        F::appFlavor = Flavor::flavor_prod;
        store = std::make_unique<PreferenceStore>(dir.path() + QStringLiteral("/prefs.json"));
    }
    void TearDown() override { F::appFlavor = _savedFlavor; }

    std::optional<QString> stored() const { return store->getString(QStringLiteral("settings")); }
    static void drainQueuedWork() { QCoreApplication::processEvents(); }
    // Compared as plain text, so key order and spacing are part of what is checked. backendUser
    // and backendPass are fixed as empty, because they must never reach the store.
    QString document(bool darkMode, const QString &url, const QString &db, const QString &userType) const
    {
        return QStringLiteral(R"({"darkMode":%1,"backendUrl":"%2","backendDb":"%3","backendUser":"","backendPass":"","userType":"%4"})")
            .arg(darkMode ? QStringLiteral("true") : QStringLiteral("false"), url, db, userType);
    }

    // Declared before store so that it is destroyed after it, and the directory still exists while
    // the store goes away.
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> store;

private:
    std::optional<Flavor> _savedFlavor;
};

} // namespace

TEST_F(SettingsManagerTest, LoadTakesOnlyDarkModeAndUserTypeFromTheDocument)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        bool fails;
        bool darkMode;
        QString userType;
    };
    // A missing key falls back to its default, but a key of the wrong type, such as a null
    // userType, fails the whole load.
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, false, QString()},
        {"signed-up user, old server and stale password",
         QStringLiteral(R"({"darkMode":true,"backendUrl":"https://old.example","backendDb":"other","backendUser":"u","backendPass":"secret","userType":"b2b"})"),
         false, true, QStringLiteral("b2b")},
        {"keys missing", QStringLiteral("{}"), false, false, QString()},
        {"darkMode not a boolean", QStringLiteral(R"({"darkMode":"yes"})"), true, false, QString()},
        {"userType not a string", QStringLiteral(R"({"userType":5})"), true, false, QString()},
        {"userType null", QStringLiteral(R"({"userType":null})"), true, false, QString()},
        {"not JSON", QStringLiteral("{darkMode"), true, false, QString()},
        {"not an object", QStringLiteral("[]"), true, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreferenceStore local(dir.path() + QStringLiteral("/") + QString::fromLatin1(c.name) + QStringLiteral(".json"));
        if (c.stored)
            local.setString(QStringLiteral("settings"), *c.stored);
        SettingsManager settings(&local);
        // A marker that no row expects: a failed load must leave it in place and a successful one
        // must replace it.
        settings.userType().set(QStringLiteral("before"));
        drainQueuedWork();
        // Setting the marker queued a save, and draining it wrote over the row's document. The
        // document is put back here, or removed again, so that load() sees exactly what the row
        // describes.
        if (c.stored)
            local.setString(QStringLiteral("settings"), *c.stored);
        else
            local.remove(QStringLiteral("settings"));

        if (c.fails) {
            EXPECT_ANY_THROW(waitTask(settings.load()));
            EXPECT_EQ(settings.userType().value(), QStringLiteral("before")) << "a failed load changes nothing";
            continue;
        }
        waitTask(settings.load());
        EXPECT_EQ(settings.darkMode().value(), c.darkMode);
        EXPECT_EQ(settings.userType().value(), c.userType);
        // The backend fields come from the flavor even when the document names another server,
        // user or password.
        EXPECT_EQ(settings.backendUrl().value(), F::backendBaseUrl());
        EXPECT_EQ(settings.backendDb().value(), QStringLiteral("bcqi-fhsw"));
        EXPECT_EQ(settings.backendUser().value(), QString());
        EXPECT_EQ(settings.backendPass().value(), QString());

        // Saving after the load also rewrites the stored text, so the old server and password
        // disappear from the store.
        waitTask(settings.save());
        EXPECT_EQ(local.getString(QStringLiteral("settings")),
                  document(c.darkMode, F::backendBaseUrl(), QStringLiteral("bcqi-fhsw"), c.userType));
    }
}

TEST_F(SettingsManagerTest, ChangeQueuesOneSaveAfterTheCurrentWork)
{
    SettingsManager settings(store.get());
    waitTask(settings.load());
    drainQueuedWork();
    EXPECT_FALSE(stored()) << "loading defaults over defaults changes nothing";

    settings.userType().set(QString());
    drainQueuedWork();
    EXPECT_FALSE(stored()) << "setting the current value writes nothing";

    settings.userType().set(QStringLiteral("b2b"));
    EXPECT_FALSE(stored()) << "the save waits for the current work to finish";
    drainQueuedWork();
    EXPECT_EQ(stored(), document(false, F::backendBaseUrl(), QStringLiteral("bcqi-fhsw"), QStringLiteral("b2b")));

    // Two changes before the event loop runs; after a single drain the stored text must hold both.
    settings.darkMode().set(true);
    settings.userType().set(QStringLiteral("other"));
    drainQueuedWork();
    EXPECT_EQ(stored(), document(true, F::backendBaseUrl(), QStringLiteral("bcqi-fhsw"), QStringLiteral("other")));
}

TEST_F(SettingsManagerTest, PendingSaveIsWrittenWhenTheManagerGoesAway)
{
    {
        SettingsManager settings(store.get());
        settings.userType().set(QStringLiteral("b2b"));
        EXPECT_FALSE(stored());
    }
    // load() was not called, yet the backend fields already hold the flavor's values, so a save
    // before any load is still complete.
    EXPECT_EQ(stored(), document(false, F::backendBaseUrl(), QStringLiteral("bcqi-fhsw"), QStringLiteral("b2b")));
    // The queued call of the destroyed manager is dropped without harm.
    drainQueuedWork();
}

TEST_F(SettingsManagerTest, PendingSaveIsWrittenAtQuit)
{
    SettingsManager settings(store.get());
    settings.darkMode().set(true);
    // Code outside Qt cannot emit aboutToQuit, so it is raised through the meta-object. The direct
    // connection makes it run at once, and no events are processed, so the save must be done when
    // the call returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(stored(), document(true, F::backendBaseUrl(), QStringLiteral("bcqi-fhsw"), QString()));
}

TEST_F(SettingsManagerTest, CleanBlanksBackendSettingsAndKeepsTheRest)
{
    SettingsManager settings(store.get());
    waitTask(settings.load());
    settings.darkMode().set(true);
    settings.userType().set(QStringLiteral("b2b"));
    waitTask(settings.clean());
    EXPECT_EQ(stored(), document(true, QString(), QString(), QStringLiteral("b2b")));
    EXPECT_EQ(settings.userType().value(), QStringLiteral("b2b"));
    EXPECT_TRUE(settings.darkMode().value());
    // The two changes made before clean() had queued a save of their own. Running it now must not
    // bring the backend values back.
    drainQueuedWork();
    EXPECT_EQ(stored(), document(true, QString(), QString(), QStringLiteral("b2b")));
}

TEST(SavedMap, LoadsWhatItSavedWithKeyOrder)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.path() + QStringLiteral("/p.json"));
    SavedMap map(QStringLiteral("settings"), &store);
    EXPECT_EQ(map.load(), Json::object());
    Json object = Json::object();
    object["z"] = 1;
    object["a"] = 1.0;
    map.save(object);
    // z before a shows that insertion order is kept rather than sorted, and 1 beside 1.0 shows
    // that integers and reals stay distinct.
    EXPECT_EQ(map.load().dump(), std::string(R"({"z":1,"a":1.0})"));
}
