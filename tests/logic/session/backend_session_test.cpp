/*
 * Checks how a session record is built from a login reply, how it is written to JSON and read
 * back, and what changing its id does to the other fields. Two fixtures describe the same session,
 * one as the server's reply and one as the finished record, so they have to be changed together.
 * The table-driven tests take a fresh fixture for every row, apply one small edit and compare the
 * outcome, so rows do not depend on their order. Rejected input is expected to surface as
 * std::invalid_argument.
 */
#include "logic/session/backend_session.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The valid baseline that the cases damage or vary one field at a time. Language and time zone sit
// inside user_context, so edits to them go one level down.
Json loginReply()
{
    return Json::parse(R"({
        "id": "sid-1", "uid": 7, "partner_id": 42, "username": "ana@clinic.example", "name": "Ana",
        "user_context": {"lang": "es_ES", "tz": "Europe/Madrid", "uid": 7},
        "is_system": false, "db": "bcqi-fhsw", "server_version_info": [17, 0, 0, "final", 0, ""]
    })");
}

// Has to equal what fromLoginReply makes of the unedited loginReply(). The server version is the
// first element of server_version_info as text, so [17, 0, 0, ...] becomes "17".
BackendSession fullSession()
{
    BackendSession s;
    s.id = "sid-1";
    s.userId = 7;
    s.partnerId = 42;
    s.userLogin = "ana@clinic.example";
    s.userName = "Ana";
    s.userLang = "es_ES";
    s.userTz = "Europe/Madrid";
    s.isSystem = false;
    s.dbName = "bcqi-fhsw";
    s.serverVersion = "17";
    return s;
}

TEST(BackendSession, FromLoginReplyReadsTheReply)
{
    struct Case {
        const char *label;
        std::function<void(Json &)> edit;
        std::function<void(BackendSession &)> expect; // edits the expected record
    };
    const Case cases[] = {
        {"complete reply", [](Json &) {}, [](BackendSession &) {}},
        {"tz false gives UTC", [](Json &r) { r["user_context"]["tz"] = false; },
         [](BackendSession &s) { s.userTz = "UTC"; }},
        {"tz absent gives UTC", [](Json &r) { r["user_context"].erase("tz"); },
         [](BackendSession &s) { s.userTz = "UTC"; }},
        {"no server_version_info gives 9", [](Json &r) { r.erase("server_version_info"); },
         [](BackendSession &s) { s.serverVersion = "9"; }},
        {"textual major version", [](Json &r) { r["server_version_info"] = Json::array({"saas~17", 2}); },
         [](BackendSession &s) { s.serverVersion = "saas~17"; }},
        {"id absent gives empty id", [](Json &r) { r.erase("id"); }, [](BackendSession &s) { s.id = ""; }},
        {"id null gives empty id", [](Json &r) { r["id"] = nullptr; }, [](BackendSession &s) { s.id = ""; }},
        {"system user", [](Json &r) { r["is_system"] = true; }, [](BackendSession &s) { s.isSystem = true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Json reply = loginReply();
        c.edit(reply);
        BackendSession expected = fullSession();
        c.expect(expected);
        // Comparing whole records also shows that an edit to one field leaves the others alone:
        // with tz false, only userTz differs from the full session.
        EXPECT_EQ(BackendSession::fromLoginReply(reply), expected);
    }
}

TEST(BackendSession, FromLoginReplyRejectsWrongTypesNamingTheField)
{
    struct Case {
        const char *field;
        std::function<void(Json &)> edit;
    };
    // Types are checked strictly, without conversion: 7.0 is no integer uid, "42" is no partner_id
    // and 0 is no boolean. The last row replaces the whole reply with null, which is reported
    // under the name "result".
    const Case cases[] = {
        {"uid", [](Json &r) { r["uid"] = false; }},
        {"uid", [](Json &r) { r["uid"] = 7.0; }},
        {"partner_id", [](Json &r) { r["partner_id"] = "42"; }},
        {"username", [](Json &r) { r["username"] = false; }},
        {"name", [](Json &r) { r.erase("name"); }},
        {"db", [](Json &r) { r["db"] = 1; }},
        {"user_context", [](Json &r) { r["user_context"] = false; }},
        {"lang", [](Json &r) { r["user_context"]["lang"] = false; }},
        {"is_system", [](Json &r) { r["is_system"] = 0; }},
        {"server_version_info", [](Json &r) { r["server_version_info"] = "17.0"; }},
        {"server_version_info", [](Json &r) { r["server_version_info"] = Json::array(); }},
        {"id", [](Json &r) { r["id"] = 5; }},
        {"result", [](Json &r) { r = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        Json reply = loginReply();
        c.edit(reply);
        try {
            BackendSession::fromLoginReply(reply);
            ADD_FAILURE() << "accepted a bad reply";
        } catch (const std::invalid_argument &e) {
            // The quotes are part of the search text. Without them, a message about "uid" or
            // "partner_id" would also satisfy the row that expects "id".
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.field + "\""), std::string::npos) << e.what();
        }
    }
}

TEST(BackendSession, StoredFormHasFixedKeysOrderAndTypes)
{
    // The dump is compared as text because comparing parsed values could miss a change in key
    // order or number format.
    const Json json = fullSession().toJson();
    EXPECT_EQ(qorb::json::dump(json),
              R"({"id":"sid-1","userId":7,"partnerId":42,"userLogin":"ana@clinic.example","userName":"Ana",)"
              R"("userLang":"es_ES","userTz":"Europe/Madrid","isSystem":false,"dbName":"bcqi-fhsw","serverVersion":"17"})");
    EXPECT_EQ(BackendSession::fromJson(json), fullSession());
    // A default record must survive the round trip too, so an empty id is valid in stored form,
    // while a missing one is refused below.
    EXPECT_EQ(BackendSession::fromJson(BackendSession{}.toJson()), BackendSession{});
}

TEST(BackendSession, FromJsonChecksTypesButTakesAnyServerVersion)
{
    struct Case {
        const char *label;
        std::function<void(Json &)> edit;
        const char *serverVersion; // nullptr: must fail
    };
    // Only serverVersion accepts a number, and its text keeps the number's form: 16 gives "16",
    // 16.0 gives "16.0". A real partnerId of 42.0 is refused although its value is whole.
    const Case cases[] = {
        {"numeric server version", [](Json &j) { j["serverVersion"] = 16; }, "16"},
        {"real server version", [](Json &j) { j["serverVersion"] = 16.0; }, "16.0"},
        {"userId as text", [](Json &j) { j["userId"] = "7"; }, nullptr},
        {"partnerId real", [](Json &j) { j["partnerId"] = 42.0; }, nullptr},
        {"isSystem as text", [](Json &j) { j["isSystem"] = "false"; }, nullptr},
        {"missing id", [](Json &j) { j.erase("id"); }, nullptr},
        {"userTz null", [](Json &j) { j["userTz"] = nullptr; }, nullptr},
        {"not a map", [](Json &j) { j = Json::array(); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Json json = fullSession().toJson();
        c.edit(json);
        if (!c.serverVersion) {
            EXPECT_THROW(BackendSession::fromJson(json), std::invalid_argument);
            // Skips the comparison below, which would call fromJson again on the bad input, this
            // time outside EXPECT_THROW.
            continue;
        }
        EXPECT_EQ(BackendSession::fromJson(json).serverVersion, QString::fromUtf8(c.serverVersion));
    }
}

TEST(BackendSession, WithSessionIdKeepsOrResetsTheRest)
{
    // A non-empty id replaces only the id; user, language and the rest carry over.
    BackendSession changed = fullSession().withSessionId("sid-2");
    BackendSession expected = fullSession();
    expected.id = "sid-2";
    EXPECT_EQ(changed, expected);

    // An empty id means no session, so the user's details must go with it.
    const BackendSession emptied = fullSession().withSessionId(QString());
    EXPECT_EQ(emptied, BackendSession{});
    // Pins the defaults themselves, since the comparison above would still pass if both sides
    // changed together.
    EXPECT_EQ(emptied.userId, 0);
    EXPECT_TRUE(emptied.serverVersion.isEmpty());
}

} // namespace
