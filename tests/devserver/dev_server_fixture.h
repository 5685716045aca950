/*
 * Each test gets its own server object, started on the port that start() returns, with its request
 * log in a temporary directory of its own. Model requests go from call() through postJson() to
 * post(), which wraps the parameters and adds the cookie, while control() posts its JSON bare. A
 * test calls login() first and hands the result to the requests that need a session.
 */
#pragma once

// An in-process development backend and a small JSON-RPC client for its tests.
#include "dev_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <regex>
#include <string>

using Json = nlohmann::ordered_json;

namespace devserver_test {

class DevServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        devserver::DevServerOptions options;
        options.dataPath = QORB_DEVSERVER_DATA;
        options.logPath = (_dir.path() + QStringLiteral("/requests.log")).toStdString();
        _server = std::make_unique<devserver::DevServer>(options);
        _port = _server->start();
        ASSERT_GT(_port, 0);
    }

    // Builds a new client each time, so neither a connection nor a cookie carries over between
    // requests.
    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", _port);
        c.set_read_timeout(10, 0);
        c.set_connection_timeout(5, 0);
        return c;
    }

    static std::string envelope(const Json &params)
    {
        Json body = Json::object();
        body["jsonrpc"] = "2.0";
        body["method"] = "call";
        body["params"] = params;
        body["id"] = "0123456789abcdef0123456789abcdef01234567";
        return body.dump();
    }

    httplib::Result post(const std::string &path, const Json &params, const std::string &cookie = {})
    {
        httplib::Headers headers;
        if (!cookie.empty())
            headers.emplace("Cookie", "session_id=" + cookie);
        return client().Post(path.c_str(), headers, envelope(params), "application/json");
    }

    // A request that gets no HTTP response yields a JSON string instead of a reply object.
    Json postJson(const std::string &path, const Json &params, const std::string &cookie = {})
    {
        const auto res = post(path, params, cookie);
        if (!res)
            return Json("transport failure");
        return Json::parse(res->body);
    }

    // A failed ASSERT leaves only this function; the calling test runs on.
    void control(const std::string &path, const Json &body = Json::object())
    {
        const auto res = client().Post(path.c_str(), body.dump(), "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }

    // Signs in and returns the session id from the cookie.
    std::string login(const std::string &user = "demo@qorb.example", const std::string &password = "demo")
    {
        const auto res = post("/web/session/authenticate",
                              Json{{"db", "bcqi-fhsw"}, {"login", user}, {"password", password}});
        if (!res)
            return {};
        // The match points into the string it searched, so the header stays in a named variable
        // until m is read.
        std::smatch m;
        const std::string cookie = res->get_header_value("Set-Cookie");
        return std::regex_search(cookie, m, std::regex("session_id=([0-9a-f]{40})")) ? m[1].str()
                                                                                   : std::string();
    }

    Json call(const std::string &sid, const std::string &model, const std::string &method,
              const Json &args, const Json &kwargs = Json::object())
    {
        return postJson("/web/dataset/call_kw",
                        Json{{"model", model}, {"method", method}, {"args", args}, {"kwargs", kwargs}}, sid);
    }

    // Declared before the server and so destroyed after it: the log's directory outlives its
    // writer.
    QTemporaryDir _dir;
    std::unique_ptr<devserver::DevServer> _server;
    int _port = 0;
};

// 0 means no error, -1 an error object without a code.
inline int errorCode(const Json &reply)
{
    return reply.contains("error") ? reply["error"].value("code", -1) : 0;
}

} // namespace devserver_test
