/*
 * Exercises the shared Translations instance: text lookup in a nested JSON table with placeholder
 * filling, two locale loads that overlap, and the device locale taken from the environment. The
 * instance outlives each test, so the tests that change its table hold a TableGuard, and the load
 * test also clears its configuration at the end.
 */
#include "platform/translations.h"
#include "support/app_test_env.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <gtest/gtest.h>

using qorb::Translations;

namespace {

// Puts an empty table back on scope exit, which also covers a test that a failed ASSERT or an
// exception ends early.
struct TableGuard {
    ~TableGuard() { Translations::instance().setTableForTesting(Json::object()); }
};

// Serves a locale's map after `delayMs`.
QCoro::Task<Json> delayedMap(Json map, int delayMs)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delayMs);
    // The timer and the by-value map live in the coroutine frame, so both survive this suspension.
    co_await qCoro(&timer, &QTimer::timeout);
    co_return map;
}

} // namespace

TEST(Translations, LooksUpKeysAndFillsPlaceholders)
{
    TableGuard guard;
    auto &layer = Translations::instance();
    layer.setTableForTesting(*qorb::json::tryParse(R"({
        "Retry": "Reintentar",
        "Connecting to servers...": "Conectando...",
        "Step {activePage} / {totalPages}": "Paso {activePage} de {totalPages}",
        "home": {"title": "Inicio", "greeting": {"morning": "Buenos días, {name}"}},
        "count": 3
    })"));
    struct Case {
        const char *name;
        QString key;
        QHash<QString, QString> args;
        QString expected;
    } cases[] = {
        {"plain key", "Retry", {}, "Reintentar"},
        {"key with dots is a key first", "Connecting to servers...", {}, "Conectando..."},
        {"nested", "home.title", {}, "Inicio"},
        {"deeply nested with placeholder", "home.greeting.morning", {{"name", "Ana"}}, QString::fromUtf8("Buenos días, Ana")},
        {"placeholders", "Step {activePage} / {totalPages}", {{"activePage", "2"}, {"totalPages", "5"}}, "Paso 2 de 5"},
        {"missing key shows itself, filled", "Hello {who}", {{"who", "you"}}, "Hello you"},
        {"unknown placeholder stays", "Step {activePage} / {totalPages}", {{"activePage", "2"}}, "Paso 2 de {totalPages}"},
        {"object is not a text", "home", {}, "home"},
        {"number is not a text", "count", {}, "count"},
        {"partial path", "home.missing", {}, "home.missing"},
    };
    // With only activePage=2 given, "Paso {activePage} de {totalPages}" becomes "Paso 2 de
    // {totalPages}". A key that leads to an object, a number or nothing comes back as its own
    // text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layer.tr(c.key, c.args), c.expected);
    }
    // A literal key reaches the table too.
    EXPECT_EQ(layer.tr("Retry"), "Reintentar");
}

TEST(Translations, ASlowerEarlierLoadDoesNotOverwriteTheNewerLocale)
{
    TableGuard guard;
    auto &layer = Translations::instance();
    layer.configure(
        {QLocale("en_US"), QLocale("es_ES")}, QLocale("en_US"), "assets/translations_1/",
        [](QString, QLocale locale) {
            return locale.name() == "es_ES" ? delayedMap(Json{{"Retry", "Reintentar"}}, 200)
                                            : delayedMap(Json{{"Retry", "Retry!"}}, 10);
        });
    // QCoro tasks start at once, so both loads are under way before the first wait: es_ES needs
    // 200 ms, en_US 10 ms.
    auto slow = layer.setLocale(QLocale("es_ES"));
    auto fast = layer.setLocale(QLocale("en_US"));
    waitTask(std::move(fast));
    // The older load has to finish before the checks, or a late overwrite would go unseen.
    waitTask(std::move(slow));
    EXPECT_EQ(layer.currentLocale(), QLocale("en_US"));
    EXPECT_EQ(layer.tr("Retry"), "Retry!");
    layer.configure({}, QLocale("en_US"), {}, {});
}

TEST(Translations, DeviceLocaleCanBeForcedFromTheEnvironment)
{
    qputenv("QORB_DEVICE_LOCALE", "es_ES");
    EXPECT_EQ(Translations::instance().deviceLocale(), QLocale(QLocale::Spanish, QLocale::Spain));
    // The variable belongs to the whole process; with it gone, the system locale is expected
    // again.
    qunsetenv("QORB_DEVICE_LOCALE");
    EXPECT_EQ(Translations::instance().deviceLocale(), QLocale::system());
}
