/*
 * Drives the photo upload route over HTTP and then checks what the server recorded. Control calls
 * arrange a chosen answer or a delay before an upload, and list the uploads that arrived after it.
 * Each signed-in post carries the session from login in its cookie, so a reset must be followed by
 * a new login. The last test reads the line media records instead, to see when an upload becomes
 * visible there.
 */
#include "dev_server_fixture.h"

namespace {

using devserver_test::DevServerTest;

using MediaUploadRouteTest = DevServerTest;

TEST_F(MediaUploadRouteTest, AcceptsOnlySignedInMultipartUploadsWithAnIntegerResId)
{
    const std::string sid = login();
    // The length of 300 comes back as the recorded size at the end of the test.
    const httplib::MultipartFormData photo{"ufile", std::string(300, 'j'), "4711.jpg", "image/jpeg"};
    struct Case {
        const char *name;
        httplib::MultipartFormDataItems items;
        bool signedIn;
        int status;
    } cases[] = {
        {"complete upload", {{"res_id", "4711", "", ""}, photo}, true, 200},
        {"no session", {{"res_id", "4711", "", ""}, photo}, false, 303},
        {"no file part", {{"res_id", "4711", "", ""}}, true, 400},
        {"res_id not an integer", {{"res_id", "47x", "", ""}, photo}, true, 400},
        {"res_id is a file", {{"res_id", "4711", "4711.txt", "text/plain"}, photo}, true, 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers;
        if (c.signedIn)
            headers.emplace("Cookie", "session_id=" + sid);
        const auto res = client().Post("/web/app/order_line_media/upload", headers, c.items);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
    }
    // The same route with a form body that is not multipart, sent with a valid session so that
    // only the body type can cause the 400.
    const auto plain = client().Post("/web/app/order_line_media/upload", {{"Cookie", "session_id=" + sid}},
                                     "res_id=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 400);

    const auto arrived = client().Get("/__control/media_uploads");
    ASSERT_TRUE(arrived);
    const Json uploads = Json::parse(arrived->body);
    // One entry means that none of the refused posts was recorded, neither under 4711 nor under
    // the 1 of the plain form.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads["4711"]["count"], 1);
    EXPECT_EQ(uploads["4711"]["uploads"][0]["size"], 300);
    EXPECT_EQ(uploads["4711"]["uploads"][0]["content_type"], "image/jpeg");
}

// A success answer of the test's choosing, given in place of the upload or after taking it.
TEST_F(MediaUploadRouteTest, AnswersAChosenSuccessInPlaceOfTheUploadOrAfterIt)
{
    const std::string sid = login();
    struct Case {
        const char *kind;
        const char *resId;
        const char *body;
        const char *contentType;
        int taken;
    } cases[] = {
        {"reply", "5", "<html><body>Sign in</body></html>", "text/html", 1},
        {"rewrite", "6", "", "text/plain", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        control("/__control/fault", Json{{"path", "/web/app/order_line_media/upload"}, {"kind", c.kind}, {"status", 200},
                                         {"body", c.body}, {"content_type", c.contentType}});
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto res = client().Post("/web/app/order_line_media/upload", {{"Cookie", "session_id=" + sid}},
                                           {{"res_id", c.resId, "", ""}, {"ufile", "jpeg", "a.jpg", "image/jpeg"}});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            // The chosen type must replace the route's own header, not be added beside it.
            EXPECT_EQ(res->get_header_value_count("Content-Type"), 1u);
            if (attempt == 0) {
                EXPECT_EQ(res->body, c.body);
                EXPECT_EQ(res->get_header_value("Content-Type"), c.contentType);
            } else {
                // The chosen answer is used up by now, so the route's own answer returns.
                EXPECT_EQ(res->body, "{\"id\":" + std::string(c.resId) + "}");
            }
        }
        const auto arrived = client().Get("/__control/media_uploads");
        ASSERT_TRUE(arrived);
        EXPECT_EQ(Json::parse(arrived->body)[c.resId]["count"], c.taken);
    }
}

// A backend whose list lags its upload answer: a retaken photo's line media shows it arrived
// only from the read after the lag's reads that listed it; reads of other line medias do not count.
TEST_F(MediaUploadRouteTest, RetakenPhotoReceiptsShowAfterTheLaggedReads)
{
    std::string sid;
    // A reset also ends the sessions.
    const auto restart = [&](int lag) {
        control("/__control/reset");
        sid = login();
        control("/__control/receipt_lag", Json{{"reads", lag}});
    };
    const auto upload = [&] {
        const auto res = client().Post("/web/app/order_line_media/upload", {{"Cookie", "session_id=" + sid}},
                                       {{"res_id", "3", "", ""}, {"retake_mode", "1", "", ""},
                                        {"ufile", std::string(300, 'j'), "3.jpg", "image/jpeg"}});
        // A failed ASSERT leaves only this lambda; the test itself goes on.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    };
    const auto statusOf = [&](int id) {
        const Json domain = Json::array({Json::array({"id", "in", Json::array({id})})});
        const Json reply = call(sid, "sale.order.line.media", "search_read", Json::array({domain}),
                                Json{{"fields", Json::array({"id", "status", "media_file"})}});
        const Json &row = reply["result"][0];
        // The suffix makes one comparison cover both fields, so a plain "retake" also says that no
        // file is listed yet.
        return row["status"].get<std::string>() + (row["media_file"].is_string() ? " with its file" : "");
    };
    for (int lag : {0, 1, 2}) {
        SCOPED_TRACE(lag);
        restart(lag);
        upload();
        for (int read = 0; read < lag; ++read) {
            // Line media 9 gets no upload here. If reading it counted, at lag 1 it would use up
            // the delay and the next read of 3 would already show done.
            EXPECT_EQ(statusOf(9), "retake");
            EXPECT_EQ(statusOf(3), "retake");
        }
        EXPECT_EQ(statusOf(3), "done with its file");
    }
    // A second upload starts the lag again; a reset writes at once again.
    restart(2);
    upload();
    EXPECT_EQ(statusOf(3), "retake");
    // One of the two lagged reads is used up here. Without a fresh start only one more read would
    // say retake, but two do.
    upload();
    EXPECT_EQ(statusOf(3), "retake");
    EXPECT_EQ(statusOf(3), "retake");
    EXPECT_EQ(statusOf(3), "done with its file");
    // The lag of 1 is set only to be cleared by the reset, so the first read after the upload
    // already shows done.
    control("/__control/receipt_lag", Json{{"reads", 1}});
    control("/__control/reset");
    sid = login();
    upload();
    EXPECT_EQ(statusOf(3), "done with its file");

    const auto refused = client().Post("/__control/receipt_lag", R"({"reads": "two"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
}

} // namespace
