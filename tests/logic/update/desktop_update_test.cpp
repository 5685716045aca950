/*
 * Checks desktop updates from feed text to host reply. Small builders turn item descriptions into
 * a feed, and the selection tests compare the release picked from it with the expected one. The
 * diagnostic tests cover two steps: turning a failure into a JSON record, and turning a sound
 * record into text. The manager tests replace the package version and the fetch with local
 * functions, run check() before install(), and read the outcome from the manager's observable
 * values, the recorded events and the preference store.
 */
#include "flavors/flavor.h"
#include "logic/update/desktop_update_manager.h"
#include "platform/channels.h"
#include "platform/codec/in_process_messenger.h"
#include "platform/codec/method_channel.h"
#include "platform/preference_store.h"
#include "support/app_test_env.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qorb;

namespace {

const QString kFeed = QStringLiteral("https://updates.qorb.example/windows/appcast.xml");
const QString kReleases = QStringLiteral("https://updates.qorb.example/windows/releases/");
// Base64 of 64 filler bytes. The size is what the selection cases depend on: 63 and 65 bytes are
// turned down.
const QString kSignature = QString::fromLatin1(QByteArray(64, '\x07').toBase64());

// The defaults describe an item that can be offered once a version is set, so a case changes just
// the field it is about and a refusal can be traced to that field.
struct Item {
    QString version;
    bool critical = false;
    bool criticalInTags = false;
    QString url = kReleases + QStringLiteral("qorb-setup.exe");
    QString os = QStringLiteral("windows");
    QString signature = kSignature;
    QString length = QStringLiteral("1024");
    QString versionElement = QStringLiteral("sparkle:shortVersionString");
};

QString itemXml(const Item &i)
{
    QString xml = QStringLiteral("<item><title>Release</title>");
    // The spaces around the version are deliberate padding: AppcastVersion::parse refuses "
    // 1.2.3", so an offer also proves that the selection trims the element text. An empty element
    // name leaves the version out altogether.
    if (!i.versionElement.isEmpty())
        xml += QStringLiteral("<%1> %2 </%1>").arg(i.versionElement, i.version);
    if (i.critical)
        xml += QStringLiteral("<sparkle:criticalUpdate/>");
    if (i.criticalInTags)
        xml += QStringLiteral("<sparkle:tags><sparkle:criticalUpdate/></sparkle:tags>");
    // The four values go in through one arg() call, so a percent sign in one of them is not taken
    // as a placeholder for the next. Only the URL is escaped; the other fields must already be
    // valid inside an attribute.
    xml += QStringLiteral("<enclosure url=\"%1\" length=\"%2\" sparkle:os=\"%3\" sparkle:edSignature=\"%4\" "
                          "type=\"application/octet-stream\"/></item>")
               .arg(i.url.toHtmlEscaped(), i.length, i.os, i.signature);
    return xml;
}

QString feedXml(const std::vector<Item> &items)
{
    // The prefixes sparkle and sp are bound to the same namespace and other to a different one.
    // This lets a case tell matching by namespace from matching by prefix. With no items the
    // result is still a well-formed feed with a channel.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                                 "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
                                 "xmlns:sp=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
                                 "xmlns:other=\"urn:other\"><channel><title>QORB</title>");
    for (const auto &i : items)
        xml += itemXml(i);
    return xml + QStringLiteral("</channel></rss>");
}

std::optional<DesktopUpdate> select(const std::vector<Item> &items)
{
    // The running version is fixed at 1.1.22, so 1.1.23 is the lowest patch release that counts as
    // newer in these cases.
    return selectDesktopUpdate(feedXml(items), AppcastVersion::parse("1.1.22"), QUrl(kFeed));
}

Item with(QString version, std::function<void(Item &)> change = {})
{
    Item i;
    i.version = std::move(version);
    // An empty function means no change. The change runs after the version is set, so it may
    // override that too.
    if (change)
        change(i);
    return i;
}

// A feed served after a short wait, counting the fetches.
QCoro::Task<QString> slowFeed(QString text, int *fetches)
{
    // The task starts running as soon as it is called, so the count rises before the caller awaits
    // anything. The counter is held by pointer and must outlive the call.
    ++*fetches;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50);
    // Suspending here returns control to the caller, which gives a test 50 ms in which a second
    // check or a dispose can meet a fetch in progress.
    co_await qCoro(&timer, &QTimer::timeout);
    co_return text;
}

// Completes without suspending, for tests in which the timing of the fetch does not matter.
QCoro::Task<QString> cannedFeed(QString text)
{
    co_return text;
}

// Gives each test a fresh environment, the prod flavour and a manager that reports into events.
// The manager's callback captures the fixture, so the manager has to be gone before the fixture's
// members are.
class DesktopUpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<AppTestEnv>(QStringLiteral("http://127.0.0.1:9"));
        F::appFlavor = Flavor::flavor_prod;
        manager = std::make_unique<DesktopUpdateManager>(
            [this](const QString &name, const Json &parameters) { events.emplace_back(name, parameters); });
        // The same running version as in select(), so the default feed below offers 1.3.0 as an
        // optional update.
        manager->_packageVersion = [] { return QStringLiteral("1.1.22"); };
        serve(feedXml({with("1.3.0")}));
    }
    void TearDown() override
    {
        // The reverse of the set-up: the manager goes first, while the messenger and the
        // environment it may use still exist. The flavour is a global and is put back so that the
        // prod value does not reach other tests.
        manager.reset();
        HostMessenger::uninstall();
        env.reset();
        F::appFlavor = Flavor::flavor_dev_local;
    }
    void serve(QString text)
    {
        // Takes effect from the next check, so a test can change the feed between checks. The text
        // is captured by copy, and the requested URL is ignored.
        manager->_fetchFeed = [text](QUrl) { return cannedFeed(text); };
    }
    std::vector<QString> eventResults() const
    {
        // Joins name and result, such as "desktop_update_check:clear", so that one comparison
        // covers both the order and the outcome of the events. Each event must carry a text
        // result.
        std::vector<QString> results;
        for (const auto &[name, parameters] : events)
            results.push_back(name + QLatin1Char(':') + json::toQString(parameters["result"].get<std::string>()));
        return results;
    }

    std::unique_ptr<AppTestEnv> env;
    std::unique_ptr<DesktopUpdateManager> manager;
    std::vector<std::pair<QString, Json>> events;
};

// A host for "com.qorb.app/desktop_updates" that keeps the reply to answer later.
struct UpdateHost {
    UpdateHost() : messenger(std::make_shared<InProcessMessenger>())
    {
        // The channel object is a temporary; the handler stays registered with the messenger. It
        // captures this, so the host must stay in place while calls can arrive.
        MethodChannel(*messenger, DesktopUpdateManager::kChannelName)
            .setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                calls.push_back(call);
                // Holding the reply keeps the install pending until the test answers it. There is
                // room for one reply, so a second call replaces the first one's, while calls still
                // shows both.
                pending = std::move(result);
            });
        HostMessenger::install(messenger);
    }
    std::shared_ptr<InProcessMessenger> messenger;
    std::vector<MethodCall> calls;
    std::unique_ptr<MethodResult> pending;
};

} // namespace

TEST(AppcastVersion, AcceptsOnlyCommercialReleaseNumbers)
{
    for (const char *good : {"0.0.0", "1.2.3", "10.20.30", "1.1.22"}) {
        SCOPED_TRACE(good);
        EXPECT_NO_THROW(AppcastVersion::parse(good));
    }
    // The refusals cover leading zeros, a wrong number of parts, signs, surrounding white space,
    // suffixes and a digit outside ASCII. The twenty nines exceed even an unsigned 64-bit integer,
    // so overflow has to be reported as a format error and not wrap round.
    for (const char *bad : {"1.02.0", "01.2.3", "1.2", "1.2.3.4", " 1.2.3", "v1.2.3", "+1.2.3", "1.2.-3", "1.2.3-beta",
                            "99999999999999999999.0.0", "", "1.2.3\n", "1..3", "1.2.", "١.2.3"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(AppcastVersion::parse(bad), AppcastFormatError);
    }
    // Parts compare as numbers: as text, "1.10.0" would sort before "1.9.9". The next line shows
    // that the major part outweighs larger minor and patch parts.
    EXPECT_LT(AppcastVersion::parse("1.9.9").compareTo(AppcastVersion::parse("1.10.0")), 0);
    EXPECT_GT(AppcastVersion::parse("2.0.0").compareTo(AppcastVersion::parse("1.99.99")), 0);
    EXPECT_EQ(AppcastVersion::parse("1.2.3").compareTo(AppcastVersion::parse("1.2.3")), 0);
}

// Runs each list of items through select() and compares the whole offer, version and critical flag
// together. An unsuitable item is passed over without failing the feed, which is why the refusals
// expect an empty result and not an exception.
TEST(AppcastSelection, OffersTheNewestEligibleWindowsRelease)
{
    using U = std::optional<DesktopUpdate>;
    // Builds a change that replaces only the download URL. The inner function keeps its own copy
    // of the text, since it runs after this one has returned.
    const auto url = [](QString u) { return [u](Item &i) { i.url = u; }; };
    // In the first case 1.3.0 is offered as critical although only 1.2.0 is marked, because a
    // client on 1.1.22 would skip over that critical release. In the last case the critical 1.4.0
    // is for macos, so it gives neither its version nor its flag. As for signatures, 64 and 65
    // bytes both encode to 88 base64 characters, so only the decoded size tells them apart.
    struct Case {
        const char *name;
        std::vector<Item> items;
        U expected;
    } cases[] = {
        {"newest wins; an older critical item makes it critical",
         {with("1.2.0", [](Item &i) { i.critical = true; }), with("1.3.0")}, DesktopUpdate{"1.3.0", true}},
        {"optional release", {with("1.2.0"), with("1.1.23")}, DesktopUpdate{"1.2.0", false}},
        {"critical marked inside tags", {with("1.2.0", [](Item &i) { i.criticalInTags = true; })},
         DesktopUpdate{"1.2.0", true}},
        {"any prefix of the sparkle namespace", {with("1.2.0", [](Item &i) { i.versionElement = "sp:shortVersionString"; })},
         DesktopUpdate{"1.2.0", false}},
        {"same version as running", {with("1.1.22")}, std::nullopt},
        {"older version", {with("1.0.99")}, std::nullopt},
        {"leading zero skipped, others still read", {with("1.02.0"), with("1.2.1")}, DesktopUpdate{"1.2.1", false}},
        {"version in another namespace", {with("1.2.0", [](Item &i) { i.versionElement = "other:shortVersionString"; })},
         std::nullopt},
        {"no version element", {with("1.2.0", [](Item &i) { i.versionElement.clear(); })}, std::nullopt},
        {"plain http", {with("1.2.0", url("http://updates.qorb.example/windows/releases/qorb-setup.exe"))}, std::nullopt},
        {"query", {with("1.2.0", url(kReleases + "qorb-setup.exe?x=1"))}, std::nullopt},
        {"fragment", {with("1.2.0", url(kReleases + "qorb-setup.exe#top"))}, std::nullopt},
        {"user information", {with("1.2.0", url("https://me@updates.qorb.example/windows/releases/q.exe"))}, std::nullopt},
        {"subfolder", {with("1.2.0", url(kReleases + "old/qorb-setup.exe"))}, std::nullopt},
        {"outside the folder", {with("1.2.0", url("https://updates.qorb.example/windows/qorb-setup.exe"))}, std::nullopt},
        {"other host", {with("1.2.0", url("https://evil.example/windows/releases/qorb-setup.exe"))}, std::nullopt},
        {"other port", {with("1.2.0", url("https://updates.qorb.example:8443/windows/releases/q.exe"))}, std::nullopt},
        {"upper-case .EXE", {with("1.2.0", url(kReleases + "qorb-setup.EXE"))}, std::nullopt},
        {"not windows", {with("1.2.0", [](Item &i) { i.os = "macos"; })}, std::nullopt},
        {"63-byte signature", {with("1.2.0", [](Item &i) { i.signature = QByteArray(63, 'a').toBase64(); })}, std::nullopt},
        {"65-byte signature", {with("1.2.0", [](Item &i) { i.signature = QByteArray(65, 'a').toBase64(); })}, std::nullopt},
        {"broken base64 skipped", {with("1.2.0", [](Item &i) { i.signature = "***"; }), with("1.1.30")},
         DesktopUpdate{"1.1.30", false}},
        {"length 0", {with("1.2.0", [](Item &i) { i.length = "0"; })}, std::nullopt},
        {"length not a number", {with("1.2.0", [](Item &i) { i.length = "big"; })}, std::nullopt},
        {"ineligible critical item does not count", {with("1.4.0", [](Item &i) { i.critical = true; i.os = "macos"; }),
                                                     with("1.3.0")}, DesktopUpdate{"1.3.0", false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(select(c.items), c.expected);
    }
}

TEST(AppcastSelection, RefusesFeedsItCannotRead)
{
    const AppcastVersion own = AppcastVersion::parse("1.1.22");
    // Spaces after the closing tag are still valid XML, so the size alone is wrong with this feed:
    // it passes the limit by the length of the empty feed.
    const QString tooLarge = feedXml({}) + QString(kAppcastMaxBytes, QLatin1Char(' '));
    struct Case {
        const char *name;
        QString text;
        const char *message;
    } cases[] = {
        {"root is not rss", "<feed><channel/></feed>", "Invalid update feed"},
        {"no channel", "<rss><title/></rss>", "Missing update channel"},
        {"not XML", "<rss><channel>", nullptr},
        {"too large", tooLarge, "Update feed is too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            selectDesktopUpdate(c.text, own, QUrl(kFeed));
            // Reached only when the call returned; without this line, a feed that was wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const AppcastFormatError &e) {
            // A null message means that only the exception type is checked. It is used for broken
            // XML, where the case fixes no wording.
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

// Builds failures directly and compares the record as JSON text, so key order counts as well.
// Unusable parts are replaced or dropped one by one: an unknown code becomes unknown_failure, an
// unknown or absent stage becomes native_callback, and a bad error number is left out.
TEST(DesktopUpdateDiagnostic, RecordsHostFailuresInTheirFixedForm)
{
    // The failure is wrapped without being thrown. Its message, "failed", appears in none of the
    // expected records; only the code and the details are used.
    const auto hostError = [](const char *code, EncodableValue details) {
        return std::make_exception_ptr(HostMethodError(code, std::string("failed"), std::move(details)));
    };
    // The error number must fit an unsigned 32-bit value: 4294967295 is kept, while 4294967296 and
    // -1 are left out and the rest of the record stays. Details that are not a map count as having
    // no stage, and an exception of another type gives the fallback for both code and stage.
    struct Case {
        const char *name;
        std::exception_ptr failure;
        const char *record;
    } cases[] = {
        {"known code, stage and error",
         hostError("update_cancelled", EncodableMap{{"stage", "create_process"}, {"win32_error", 5}}),
         R"({"target_version":"1.3.0","code":"update_cancelled","stage":"create_process","win32_error":5})"},
        {"largest error", hostError("native_update_failed", EncodableMap{{"win32_error", std::int64_t(4294967295)}}),
         R"({"target_version":"1.3.0","code":"native_update_failed","stage":"native_callback","win32_error":4294967295})"},
        {"unknown code and stage", hostError("installation_path_unavailable", EncodableMap{{"stage", "boot"}}),
         R"({"target_version":"1.3.0","code":"unknown_failure","stage":"native_callback"})"},
        {"negative error left out", hostError("update_not_found", EncodableMap{{"win32_error", -1}}),
         R"({"target_version":"1.3.0","code":"update_not_found","stage":"native_callback"})"},
        {"error too large left out", hostError("update_not_found", EncodableMap{{"win32_error", std::int64_t(4294967296)}}),
         R"({"target_version":"1.3.0","code":"update_not_found","stage":"native_callback"})"},
        {"details not a map", hostError("candidate_changed", EncodableValue("local_path")),
         R"({"target_version":"1.3.0","code":"candidate_changed","stage":"native_callback"})"},
        {"not a host reply", std::make_exception_ptr(std::runtime_error("no handler")),
         R"({"target_version":"1.3.0","code":"unknown_failure","stage":"native_callback"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::dumpString(DesktopUpdateManager::_diagnosticRecord(c.failure, "1.3.0")), c.record);
    }
}

// Reading is stricter than recording: here one bad field rejects the whole record, where
// _diagnosticRecord would put in a fallback. The error number may be absent or null, and then its
// line is left out, but -1 or the text "5" rejects the record.
TEST(DesktopUpdateDiagnostic, FormatsOnlyValidRecords)
{
    // The result is dereferenced directly, so each text in the table must be valid JSON, even
    // where the record it describes is not acceptable.
    const auto parse = [](const char *text) { return *json::tryParse(QByteArray(text)); };
    struct Case {
        const char *name;
        Json record;
        std::optional<QString> text;
    } cases[] = {
        {"full", parse(R"({"target_version":"1.3.0","code":"update_cancelled","stage":"create_process","win32_error":5})"),
         QStringLiteral("Target: 1.3.0\nOutcome: update_cancelled\nStage: create_process\nWindows error: 5")},
        {"null error", parse(R"({"target_version":"1.3.0","code":"unknown_failure","stage":"native_callback","win32_error":null})"),
         QStringLiteral("Target: 1.3.0\nOutcome: unknown_failure\nStage: native_callback")},
        {"two-part version", parse(R"({"target_version":"1.3","code":"update_cancelled","stage":"open_file"})"), std::nullopt},
        {"unknown code", parse(R"({"target_version":"1.3.0","code":"oops","stage":"open_file"})"), std::nullopt},
        {"unknown stage", parse(R"({"target_version":"1.3.0","code":"update_cancelled","stage":"x"})"), std::nullopt},
        {"negative error", parse(R"({"target_version":"1.3.0","code":"update_cancelled","stage":"open_file","win32_error":-1})"),
         std::nullopt},
        {"error as text", parse(R"({"target_version":"1.3.0","code":"update_cancelled","stage":"open_file","win32_error":"5"})"),
         std::nullopt},
        {"missing stage", parse(R"({"target_version":"1.3.0","code":"update_cancelled"})"), std::nullopt},
        {"not an object", parse(R"(["1.3.0"])"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopUpdateManager::_diagnosticText(c.record), c.text);
    }
}

TEST_F(DesktopUpdateManagerTest, CheckPublishesTheOfferAndAFailureKeepsIt)
{
    // The newer release is optional and the older one critical, so the offer is 1.3.0 and the
    // event reports critical, with 1.3.0 as the target.
    serve(feedXml({with("1.2.0", [](Item &i) { i.critical = true; }), with("1.3.0")}));
    waitTask(manager->check());
    EXPECT_EQ(manager->availableUpdate().value(), (DesktopUpdate{"1.3.0", true}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::dumpString(events[0].second),
              R"({"result":"critical","platform":"windows","channel":"prod","target_version":"1.3.0"})");

    // The root is not rss, so the selection throws. The earlier offer stays, the user gets a fixed
    // message instead of the exception's text, and the event has no target version.
    serve(QStringLiteral("<feed/>"));
    waitTask(manager->check());
    EXPECT_EQ(manager->availableUpdate().value(), (DesktopUpdate{"1.3.0", true}));
    EXPECT_EQ(manager->error().value(), QStringLiteral("Updates could not be checked. Please try again."));
    EXPECT_EQ(json::dumpString(events.back().second), R"({"result":"failed","platform":"windows","channel":"prod"})");

    // 1.1.0 is older than the running 1.1.22. This check succeeds with nothing to offer, so unlike
    // a failed one it removes the old offer, and it clears the error too.
    serve(feedXml({with("1.1.0")}));
    waitTask(manager->check());
    EXPECT_EQ(manager->availableUpdate().value(), std::nullopt);
    EXPECT_EQ(manager->error().value(), std::nullopt);
    EXPECT_EQ(eventResults(), (std::vector<QString>{"desktop_update_check:critical", "desktop_update_check:failed",
                                                    "desktop_update_check:clear"}));
}

TEST_F(DesktopUpdateManagerTest, CheckFailsForABadOwnVersionOrNoFlavour)
{
    // Two parts are not a release number, so the check fails even though the served feed is good.
    manager->_packageVersion = [] { return QStringLiteral("1.1"); };
    waitTask(manager->check());
    EXPECT_EQ(eventResults(), std::vector<QString>{"desktop_update_check:failed"});

    manager->_packageVersion = [] { return QStringLiteral("1.1.22"); };
    // The version is valid again, so the missing flavour is the one remaining cause of the second
    // failure.
    F::appFlavor.reset();
    waitTask(manager->check());
    EXPECT_EQ(eventResults(), (std::vector<QString>{"desktop_update_check:failed", "desktop_update_check:failed"}));
    EXPECT_EQ(manager->availableUpdate().value(), std::nullopt);
}

TEST_F(DesktopUpdateManagerTest, ConcurrentChecksShareOneFetchAndDisposeStopsThem)
{
    int fetches = 0;
    const QString text = feedXml({with("1.3.0")});
    // The counter is captured by reference; it is a local of this test, and the tasks that were
    // started are awaited before it goes out of scope.
    manager->_fetchFeed = [text, &fetches](QUrl) { return slowFeed(text, &fetches); };
    auto first = manager->check();
    // The first check is suspended in its 50 ms wait at this point. The second joins it, which
    // gives one fetch and also one event.
    auto second = manager->check();
    waitTask(std::move(first));
    waitTask(std::move(second));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(events.size(), 1u);

    // A check running while the manager is disposed publishes nothing.
    manager->availableUpdate().set(std::nullopt);
    // The offer was cleared just before, so a result published after dispose() would show up as
    // 1.3.0. The fetch has already begun here and brings the count to 2.
    auto running = manager->check();
    manager->dispose();
    waitTask(std::move(running));
    EXPECT_EQ(manager->availableUpdate().value(), std::nullopt);
    // A check after dispose() completes without fetching: the count stays at 2, one for the shared
    // pair and one for the interrupted check.
    waitTask(manager->check());
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(DesktopUpdateManagerTest, InstallWithoutAHostHandlerLeavesADiagnostic)
{
    auto messenger = std::make_shared<InProcessMessenger>(); // no handler: the missing-method reply
    HostMessenger::install(messenger);
    // The check has to come first, as it supplies the offered version 1.3.0 that the install and
    // its diagnostic refer to.
    waitTask(manager->check());
    waitTask(manager->install());

    const QString expected = QStringLiteral("Target: 1.3.0\nOutcome: unknown_failure\nStage: native_callback");
    EXPECT_EQ(manager->diagnostic().value(), expected);
    EXPECT_EQ(manager->error().value(), QString::fromLatin1(DesktopUpdateManager::kInstallFailedText));
    EXPECT_FALSE(manager->installing().value());
    // The store holds the JSON record, not the displayed text, under a key that ends in the
    // flavour name. The text is formatted again when the record is read.
    EXPECT_EQ(PreferenceStore::instance().getString("desktop_update_diagnostic.flavor_prod"),
              R"({"target_version":"1.3.0","code":"unknown_failure","stage":"native_callback"})");
    EXPECT_EQ(eventResults(), (std::vector<QString>{"desktop_update_check:optional", "desktop_update_install:requested",
                                                    "desktop_update_install:failed"}));

    // The next run shows the stored diagnostic from its first check.
    DesktopUpdateManager next;
    next._packageVersion = [] { return QStringLiteral("1.1.22"); };
    // The empty channel offers nothing and no install is run, so the diagnostic expected from this
    // second manager can only come from the store.
    next._fetchFeed = [](QUrl) { return cannedFeed(QStringLiteral("<rss><channel/></rss>")); };
    waitTask(next.check());
    EXPECT_EQ(next.diagnostic().value(), expected);
}

TEST_F(DesktopUpdateManagerTest, InstallHandsOverOnceAndReportsTheHostsAnswer)
{
    UpdateHost host;
    waitTask(manager->check());
    // Runs up to the host call and waits there for the reply. That is why installing is already
    // true and the call already recorded before any task is awaited.
    auto first = manager->install();
    // An install is in progress, so this one must not reach the host; the call count is checked
    // again after both tasks have ended.
    auto second = manager->install();
    EXPECT_TRUE(manager->installing().value());
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].method, "install");
    // A reference into the first recorded call. It is used only before the retry, because adding a
    // second call may move the vector's elements.
    const EncodableMap &arguments = host.calls[0].arguments.asMap();
    EXPECT_EQ(arguments.at("feedUrl").asString(), kFeed.toStdString());
    EXPECT_EQ(arguments.at("expectedVersion").asString(), "1.3.0");
    EXPECT_EQ(arguments.at("flavor").asString(), "flavor_prod");

    // Code, stage and error number are all acceptable, so they reach the diagnostic unchanged. The
    // host's message does not appear in it.
    host.pending->error("update_cancelled", std::string("The native update did not start installation."),
                        EncodableMap{{"stage", "create_process"}, {"win32_error", 1223}});
    waitTask(std::move(first));
    waitTask(std::move(second));
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_FALSE(manager->installing().value());
    EXPECT_EQ(manager->diagnostic().value(),
              QStringLiteral("Target: 1.3.0\nOutcome: update_cancelled\nStage: create_process\nWindows error: 1223"));

    // Starting again clears the previous error at once, before the host has answered. It also
    // leaves a new reply in pending, which the success below answers.
    auto retry = manager->install();
    EXPECT_EQ(manager->error().value(), std::nullopt);
    // An empty success is enough: it is reported as a handoff, meaning that the host has taken
    // over, with the target version in the event.
    host.pending->success();
    waitTask(std::move(retry));
    EXPECT_EQ(eventResults().back(), "desktop_update_install:handoff");
    EXPECT_EQ(json::dumpString(events.back().second),
              R"({"result":"handoff","platform":"windows","channel":"prod","target_version":"1.3.0"})");
}

TEST_F(DesktopUpdateManagerTest, StoredDiagnosticIsReadOnlyWhenSound)
{
    const QString valid = R"({"target_version":"1.3.0","code":"update_cancelled","stage":"open_file"})";
    // The long case pads with spaces before the closing brace, so it stays valid JSON and only its
    // length is wrong. The valid text has 72 characters: 71 of them, 953 spaces and the brace make
    // 1025, one over the limit.
    struct Case {
        const char *name;
        QString stored;
        std::optional<QString> diagnostic;
    } cases[] = {
        {"valid", valid, QStringLiteral("Target: 1.3.0\nOutcome: update_cancelled\nStage: open_file")},
        {"over 1024 characters", valid.left(valid.size() - 1) + QString(1025 - valid.size(), QLatin1Char(' ')) + "}",
         std::nullopt},
        {"two-part version", R"({"target_version":"1.3","code":"update_cancelled","stage":"open_file"})", std::nullopt},
        {"not JSON", "{", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the padding arithmetic: if the valid text is changed, the long case must still be
        // exactly one character over.
        ASSERT_TRUE(c.stored.size() <= 1024 || c.stored.size() == 1025);
        // Stored before the check, which is what reads it. Each case then uses a new manager, so
        // no diagnostic can linger from the case before.
        PreferenceStore::instance().setString("desktop_update_diagnostic.flavor_prod", c.stored);
        DesktopUpdateManager fresh;
        fresh._packageVersion = [] { return QStringLiteral("1.1.22"); };
        fresh._fetchFeed = [](QUrl) { return cannedFeed(QStringLiteral("<rss><channel/></rss>")); };
        waitTask(fresh.check());
        // An unusable record leaves the diagnostic empty, and the check still runs to its end.
        EXPECT_EQ(fresh.diagnostic().value(), c.diagnostic);
    }
}
