/*
 * Checks over HTTP how the development server serves attachments and pictures, and how it finds a
 * product variant from chosen values. Each test logs in for a session id, makes its calls with it,
 * and then requests content with or without that session to compare status, headers and body. One
 * request is made under an injected fault, to compare a body sent without a length with the
 * ordinary reply.
 */
#include "dev_server_fixture.h"

#include <gtest/gtest.h>

using namespace devserver_test;

namespace {
// The eight bytes that begin a PNG file, used to tell a real picture from an error page sent with
// status 200.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
}

TEST_F(DevServerTest, AttachmentsNeedTheSessionOrAnIssuedToken)
{
    const std::string sid = login();
    const std::string token = call(sid, "acceso.temporal", "get_token", Json::array())["result"];
    ASSERT_EQ(token.size(), 32u);
    struct Case {
        const char *what;
        std::string path;
        bool withCookie;
        int status;
    };
    // The token that was not issued has the same 32-character form as a real one, so form alone
    // must not open the attachment. Id 999 gives 404 with the session but 403 without it, the same
    // answer as for the existing id 6.
    const Case cases[] = {
        {"session cookie", "/web/content/6", true, 200},
        {"issued token", "/web/content/6?token=" + token, false, 200},
        {"no credentials", "/web/content/6", false, 403},
        {"token not issued", "/web/content/6?token=0123456789abcdef0123456789abcdef", false, 403},
        {"empty token", "/web/content/6?token=", false, 403},
        {"unknown attachment", "/web/content/999", true, 404},
        {"public colour swatch", "/web/content/211", false, 200},
        {"unknown attachment without credentials", "/web/content/999", false, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers;
        if (c.withCookie)
            headers.emplace("Cookie", "session_id=" + sid);
        const auto res = client().Get(c.path.c_str(), headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
            EXPECT_EQ(res->body.substr(0, 8), kPngSignature);
            EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
        }
    }

    // Once without Content-Length: the same bytes, chunked.
    control("/__control/fault", Json{{"path", "/web/content/7"}, {"kind", "no_length"}, {"delay_ms", 50}});
    httplib::Headers headers{{"Cookie", "session_id=" + sid}};
    const auto chunked = client().Get("/web/content/7", headers);
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 200);
    EXPECT_FALSE(chunked->has_header("Content-Length"));
    EXPECT_EQ(chunked->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(chunked->body.substr(0, 5), "%PDF-");
    // The fault applied to one request, so this reply has its length again, and it must equal the
    // number of bytes received in chunks.
    const auto plain = client().Get("/web/content/7", headers);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Length"), std::to_string(chunked->body.size()));
}

TEST_F(DevServerTest, PictureAddressesNameTheServerAndVariantsIgnoreValuesThatMakeNone)
{
    const std::string sid = login();
    const Json rows = call(sid, "product.attribute.value", "search_read", Json::parse(R"([[["id", "=", 211]]])"),
                           Json::parse(R"({"fields": ["image_url"]})"))["result"];
    ASSERT_EQ(rows.size(), 1u);
    const std::string url = rows[0]["image_url"];
    const std::string prefix = "http://127.0.0.1:" + std::to_string(_port);
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    // The client takes a path, so the server prefix is cut off. No cookie is passed: a swatch has
    // to load without a session.
    const auto res = client().Get(url.substr(prefix.size()).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // Values that make no variant are dropped before matching: [1, 3, 202] is looked up as [1, 3]
    // and gives variant 1. [2, 202] leaves only [2], with another choice still open, so nothing is
    // found.
    const struct {
        const char *what;
        int templateId;
        const char *combination;
        int variant; // 0: none
    } cases[] = {
        {"variant values", 1, "[2, 4]", 4},
        {"plus a value that makes no variant", 1, "[1, 3, 202]", 1},
        {"only such values", 2, "[202, 205, 212]", 5},
        {"an unknown value", 1, "[1, 99]", 0},
        {"a variant value left unchosen", 1, "[1]", 0},
        {"left unchosen beside one that makes no variant", 1, "[2, 202]", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The positional argument is a list of ids, [[1]] for template 1. The answer is a list
        // too: empty for no match, otherwise one record.
        const Json answer = call(sid, "product.template", "get_variant_for_combination", Json::array({Json::array({c.templateId})}),
                                 Json{{"combination", Json::parse(c.combination)}})["result"];
        if (c.variant == 0) {
            EXPECT_EQ(answer, Json::array());
        } else {
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0]["id"], c.variant);
        }
    }
}
