/*
 * Checks what a fresh FirebaseManager answers from its built-in values, how it shares a loading in
 * progress, and how it builds and clears the user context. The last test follows ActivityTracker
 * calls into a test sink. Each manager is a new local object, so no context carries over, while
 * the tracker's sink is static and has to be reset by the test that sets it.
 */
#include "logic/activity_tracker.h"
#include "logic/device/firebase_manager.h"

#include "flavors/flavor.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTimer>

namespace {

// Keys come back in the object's iteration order and are compared as vectors, so a changed order
// fails just as a missing key does. This relies on Json keeping insertion order: "type" is
// expected ahead of "background-url" and "action", which sorted keys would not give.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

} // namespace

TEST(FirebaseManager, RemoteSettingsHoldTheirBuiltInDefaults)
{
    FirebaseManager firebase;
    const std::pair<const char *, QString> texts[] = {
        {"productOptionsAttributes",
         QStringLiteral("FI,AT,KX,KQ,MX,TN,FT,LS,LS2,LSBAK,SR,SZ,KN,KK,C,C-2,(NUEVO) FI,(NUEVO) AT,(NUEVO) LS,"
                        "(NUEVO) FT,ROT,SSL,FI-2,AT-2,LS-2,KK,SOL,MR,FT-2,KQ-2,ROT-2,SSL-2")},
        {"productOptionsColors", QStringLiteral("GL,FR,BC,BA,DE,F,B,BASE,D,GLO,GL-2,F-2,B-2,BA-2,D-2,CQ,DETA,SC")},
        {"productOptionsMeasurement", QStringLiteral("MC,LC,PL,MS,MR")},
        {"qorbStateOnSaveSummary", QStringLiteral("precheck")},
        {"productOptionSide", QStringLiteral("LS")},
        {"cameraResolution", QStringLiteral("max")},
    };
    const QString actual[] = {
        firebase.productOptionsAttributes().value(), firebase.productOptionsColors().value(),
        firebase.productOptionsMeasurement().value(), firebase.qorbStateOnSaveSummary().value(),
        firebase.productOptionSide().value(), firebase.cameraResolution().value(),
    };
    // The two arrays are matched by index, so a setting added to one needs its value at the same
    // place in the other.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i].first);
        EXPECT_EQ(actual[i], texts[i].second);
    }
    // Entries are counted after splitting, duplicates included: KK stands in the attribute list
    // twice and adds two to the 32.
    EXPECT_EQ(firebase.productOptionsAttributes().value().split(QLatin1Char(',')).size(), 32);
    EXPECT_EQ(firebase.productOptionsColors().value().split(QLatin1Char(',')).size(), 18);
    EXPECT_EQ(firebase.companyEngraveId().value(), 1037);
    EXPECT_EQ(firebase.companyEngravePositionAttributeId().value(), 86);
    EXPECT_EQ(firebase.companyEngraveSizeAttributeId().value(), 87);
    EXPECT_EQ(firebase.sessionKeepaliveInterval().value(), 5);
    EXPECT_FALSE(firebase.homeHeaderBanner().value());

    const auto promo = qorb::json::tryParse(firebase.promoSplashHome().value().toUtf8());
    ASSERT_TRUE(promo);
    EXPECT_EQ(keysOf(promo->at("global")), (std::vector<std::string>{"type", "background-url", "action"}));
    EXPECT_EQ(promo->at("global").at("type"), "banner");
    EXPECT_EQ(promo->at("global").at("action"), qorb::json::toStd(F::websiteUrl()));
    EXPECT_TRUE(promo->at("global").at("background-url").is_string());

    EXPECT_EQ(waitTask(firebase.getFirebaseMessagingDeviceToken()), std::nullopt);
}

TEST(FirebaseManager, LoadingTwiceAtOnceRunsOnce)
{
    FirebaseManager firebase;
    // Both calls are made before either task is awaited, so the second meets a loading still in
    // progress and has to join it: the count stays 1.
    auto first = firebase.loadFirebaseForPlatform();
    auto second = firebase.loadFirebaseForPlatform();
    waitTask(std::move(first));
    waitTask(std::move(second));
    EXPECT_EQ(firebase.loadCount(), 1);
    // With both tasks finished nothing is left to join, so this call starts a new loading and the
    // count goes from 1 to 2.
    waitTask(firebase.loadFirebaseForPlatform());
    EXPECT_EQ(firebase.loadCount(), 2) << "a finished loading is forgotten";
}

TEST(FirebaseManager, UserContextKeysFollowWhatIsGiven)
{
    struct Case {
        const char *name;
        std::optional<QString> partner, email, userName;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"only required values", std::nullopt, std::nullopt, std::nullopt,
         {"user_id", "device_id", "device_model", "app_version", "user_type", "os_version"}},
        {"everything", QStringLiteral("7"), QStringLiteral("a@b.example"), QStringLiteral("Ana"),
         {"user_id", "device_id", "user_name", "user_email", "device_model", "app_version", "commercial_partner_id",
          "user_type", "os_version"}},
        {"e-mail only", std::nullopt, QStringLiteral("a@b.example"), std::nullopt,
         {"user_id", "device_id", "user_email", "device_model", "app_version", "user_type", "os_version"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirebaseManager firebase;
        firebase.setUserContext(QStringLiteral("1.2.3"), c.partner, c.email, QStringLiteral("42"), c.userName,
                                QStringLiteral("b2b"));
        const Json &context = firebase.userContext();
        // A value not given leaves its key out instead of storing null, and a given one has a
        // fixed place: user_name and user_email come before device_model, commercial_partner_id
        // after app_version.
        EXPECT_EQ(keysOf(context), c.keys);
        EXPECT_EQ(context.at("user_id"), "42");
        EXPECT_EQ(context.at("device_id"), "other");
        EXPECT_EQ(context.at("device_model"), "other");
        EXPECT_EQ(context.at("app_version"), "1.2.3");
        EXPECT_EQ(context.at("user_type"), "b2b");
        EXPECT_EQ(context.at("os_version"), "unknown");
        EXPECT_EQ(firebase.userId(), QStringLiteral("42"));
        EXPECT_EQ(firebase.deviceId(), QStringLiteral("other"));

        firebase.clearUserContext();
        EXPECT_TRUE(firebase.userContext().empty());
        EXPECT_FALSE(firebase.userId());
        EXPECT_FALSE(firebase.deviceId());
    }
}

TEST(ActivityTracker, CallsReachOnlyTheTestSink)
{
    std::vector<std::pair<QString, Json>> seen;
    ActivityTracker tracker;
    tracker.trackEvent(QStringLiteral("ignored_without_sink"));
    // The sink holds a reference to the local seen and outlives the tracker, so it has to be
    // removed before this test returns.
    ActivityTracker::setSinkForTesting([&](const QString &name, const Json &parameters) { seen.emplace_back(name, parameters); });
    Json parameters = Json::object();
    parameters["operation"] = "startup";
    parameters["error_type"] = "X";
    tracker.trackEvent(QStringLiteral("app_error"), parameters);
    tracker.trackScreenView(QStringLiteral("LoginPage"), QStringLiteral("login"));
    ActivityTracker::setSinkForTesting({});
    tracker.trackEvent(QStringLiteral("after_reset"));

    // Two of the four calls arrive: the event sent before the sink was set is not kept for later,
    // and the one after the reset is dropped.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, QStringLiteral("app_error"));
    EXPECT_EQ(seen[0].second.dump(), R"({"operation":"startup","error_type":"X"})");
    EXPECT_EQ(seen[1].first, QStringLiteral("screen_view"));
    EXPECT_EQ(seen[1].second.dump(), R"({"screen_class":"LoginPage","screen_name":"login"})");
}
