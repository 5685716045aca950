/*
 * Checks two things the development server serves over HTTP: the update feeds and the translation
 * maps. The feed tests fetch the XML with the fixture's client, turn it into plain records with a
 * streaming reader, and compare those with what an updater needs. Control posts replace the feed,
 * reset it or inject a fault, so within such a test the order of posts and fetches matters. The
 * translation test takes the English map as the reference and holds the other four languages
 * against it.
 */
#include "dev_server_fixture.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

using namespace devserver_test;

namespace {

constexpr char kSparkle[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// The defaults are what remains when an element is absent from the item, so a missing critical
// mark reads as false.
struct FeedItem {
    QString version;
    bool critical = false;
    QString os;
    QString url;
    qint64 length = 0;
    QByteArray signature;
};

// Reads the items the way the update check does: by namespace, not by prefix.
std::vector<FeedItem> readItems(const std::string &xml, QString *rootName)
{
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    std::vector<FeedItem> items;
    while (r.readNextStartElement()) {
        // Only the first start element finds the string empty, so the caller must pass an empty
        // one to get the root's name.
        if (rootName->isEmpty())
            *rootName = r.name().toString();
        // Going on without skipping makes the next read descend into the children. The loop then
        // ends at the channel's end tag.
        if (r.name() == u"rss" || r.name() == u"channel")
            continue;
        if (r.name() != u"item") {
            // Without the skip, the element's children would be taken for its siblings, and its
            // end tag would end the loop early.
            r.skipCurrentElement();
            continue;
        }
        FeedItem item;
        // Ends at the item's own end tag, which holds only because each branch below consumes its
        // element completely.
        while (r.readNextStartElement()) {
            const bool sparkle = r.namespaceUri() == QLatin1String(kSparkle);
            if (sparkle && r.name() == u"shortVersionString") {
                item.version = r.readElementText().trimmed();
            } else if (sparkle && r.name() == u"criticalUpdate") {
                item.critical = true;
                r.skipCurrentElement();
            } else if (r.name() == u"enclosure") {
                const auto a = r.attributes();
                item.os = a.value(QString::fromLatin1(kSparkle), QStringLiteral("os")).toString();
                // A bad character yields an empty array instead of being ignored, so a damaged
                // signature fails the caller's size check.
                item.signature = QByteArray::fromBase64(
                    a.value(QString::fromLatin1(kSparkle), QStringLiteral("edSignature")).toLatin1(),
                    QByteArray::AbortOnBase64DecodingErrors);
                item.url = a.value(QStringLiteral("url")).toString();
                // A missing or non-numeric length becomes 0, which the caller's lower bound of 1
                // rejects.
                item.length = a.value(QStringLiteral("length")).toLongLong();
                r.skipCurrentElement();
            } else {
                r.skipCurrentElement();
            }
        }
        items.push_back(item);
    }
    // Malformed XML ends the loops just as an end tag does; only this check tells the two apart.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return items;
}

} // namespace

TEST_F(DevServerTest, UpdateFeedServesTheDemoAppcast)
{
    struct Case {
        const char *path;
        const char *releases;
    };
    const Case cases[] = {{"/updates/windows/appcast.xml", "/updates/windows/releases/"},
                          {"/updates/dev/windows/appcast.xml", "/updates/dev/windows/releases/"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto res = client().Get(c.path);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        EXPECT_LT(res->body.size(), 1048576u);
        QString root;
        const auto items = readItems(res->body, &root);
        EXPECT_EQ(root, "rss");
        // Fatal, because the next line indexes the first item.
        ASSERT_EQ(items.size(), 1u);
        const FeedItem &item = items[0];
        EXPECT_EQ(item.version, "1.0.0") << "not newer than the program: the demo starts normally";
        EXPECT_FALSE(item.critical);
        EXPECT_EQ(item.os, "windows");
        // An Ed25519 signature is 64 bytes long. Only the length is checked here, not whether it
        // verifies.
        EXPECT_EQ(item.signature.size(), 64);
        EXPECT_GE(item.length, 1);
        const std::string prefix = "http://127.0.0.1:" + std::to_string(_port) + c.releases;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(item.url.toStdString().rfind(prefix, 0), 0u) << item.url.toStdString();
        EXPECT_TRUE(item.url.endsWith(".exe"));
    }
    // The log holds the two feed requests in the order they were made; reading the log does not
    // add an entry to what it returns.
    const Json log = Json::parse(client().Get("/__control/log")->body);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["path"], "/updates/dev/windows/appcast.xml");
}

TEST_F(DevServerTest, UpdateFeedControl)
{
    // The two escaped bytes are one UTF-8 character, which shows that text outside ASCII survives
    // the JSON post and the reply unchanged.
    const std::string raw = "<rss xmlns:sparkle=\"x\"><channel><item>\xC3\xA9</item></channel></rss>";
    control("/__control/feed", Json{{"xml", raw}});
    for (const char *path : {"/updates/windows/appcast.xml", "/updates/dev/windows/appcast.xml"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(client().Get(path)->body, raw) << "served byte for byte";
    }
    control("/__control/feed", Json{{"reset", true}});
    EXPECT_NE(client().Get("/updates/windows/appcast.xml")->body.find("shortVersionString"), std::string::npos);

    // A whole reset also drops the override.
    control("/__control/feed", Json{{"xml", "<rss/>"}});
    control("/__control/reset");
    EXPECT_NE(client().Get("/updates/windows/appcast.xml")->body, "<rss/>");

    // In turn: no JSON at all, neither key, text of the wrong type, a reset that is not true, and
    // an array instead of an object.
    for (const char *bad : {"", "{}", R"({"xml": 5})", R"({"reset": false})", "[1]"}) {
        SCOPED_TRACE(bad);
        const auto res = client().Post("/__control/feed", bad, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(Json::parse(res->body)["ok"], false);
    }
    // Faults reach the feed like any other route.
    control("/__control/fault", Json{{"path", "/updates/windows/appcast.xml"}, {"kind", "status"}, {"status", 503}});
    // The fault is used up by one request: the first fetch gets 503, the second 200.
    EXPECT_EQ(client().Get("/updates/windows/appcast.xml")->status, 503);
    EXPECT_EQ(client().Get("/updates/windows/appcast.xml")->status, 200);
}

TEST_F(DevServerTest, TranslationMapsCoverTheShellScreens)
{
    const char *required[] = {
        "Retry", "Working", "Connecting to servers...", "Step {activePage} / {totalPages}",
        "Login", "Username", "Password", "Connect", "Don't have an account?", "Forgot password?",
        "Incorrect credentials, please, try again.", "Welcome!", "Please, select your role",
        "I'm an amputee", "Comming soon!", "I'm a clinic", "Explore by category", "Pending Actions",
        "Retake", "Mockups", "PO Confirm", "Refresh", "Last Orders", "View all", "No orders yet",
        "S/N {serial_number}", "Patient Ref: ", "P.O.: ", "Cancelled", "Home", "My Orders",
        "Returns (RMA)", "Products", "Contact us", "Help Center", "Account removal", "Logout"};
    static const QRegularExpression placeholder(QStringLiteral("\\{\\w+\\}"));
    // Collects a set, so a translation may reorder or repeat placeholders but not drop or rename
    // one: "Step {activePage} / {totalPages}" gives {activePage} and {totalPages}.
    auto placeholders = [](const std::string &text) {
        QSet<QString> names;
        auto it = placeholder.globalMatch(QString::fromStdString(text));
        while (it.hasNext())
            names.insert(it.next().captured());
        return names;
    };
    const Json english = Json::parse(client().Get("/app/trans/en/US")->body);
    for (const char *key : required) {
        SCOPED_TRACE(key);
        // A missing key falls back to the empty string and so fails the comparison too.
        EXPECT_EQ(english.value(key, ""), key) << "English maps each key to itself";
    }
    for (const char *path : {"/app/trans/es/ES", "/app/trans/de/DE", "/app/trans/fr/FR", "/app/trans/it/IT"}) {
        SCOPED_TRACE(path);
        const Json map = Json::parse(client().Get(path)->body);
        // Equal sizes, together with the lookup of each English key below, prove that the key sets
        // are identical.
        ASSERT_EQ(map.size(), english.size()) << "the same keys in every locale";
        for (const auto &[key, value] : english.items()) {
            SCOPED_TRACE(key);
            // Must stop the test here, since indexing a constant map with an absent key is
            // undefined.
            ASSERT_TRUE(map.contains(key));
            ASSERT_TRUE(map[key].is_string());
            EXPECT_FALSE(map[key].get<std::string>().empty());
            EXPECT_EQ(placeholders(map[key]), placeholders(key));
        }
        // A plain copy of the English map would pass the checks above; these few keys catch it.
        for (const char *key : {"Retry", "Login", "Welcome!", "Pending Actions", "Logout"})
            EXPECT_NE(map[key], key) << key << " is translated";
    }
}
