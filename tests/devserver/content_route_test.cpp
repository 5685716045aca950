#include "dev_server_fixture.h"

#include <gtest/gtest.h>

using namespace devserver_test;

namespace {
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
    const Case cases[] = {
        {"session cookie", "/web/content/6", true, 200},
        {"issued token", "/web/content/6?token=" + token, false, 200},
        {"no credentials", "/web/content/6", false, 403},
        {"token not issued", "/web/content/6?token=0123456789abcdef0123456789abcdef", false, 403},
        {"empty token", "/web/content/6?token=", false, 403},
        {"unknown attachment", "/web/content/999", true, 404},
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
    const auto plain = client().Get("/web/content/7", headers);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Length"), std::to_string(chunked->body.size()));
}
