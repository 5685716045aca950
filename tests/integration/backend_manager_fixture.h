#pragma once

// Shared fixtures of the backend manager tests: a signed-in session on the devserver,
// and a scripted backend for answers the demo data does not hold.

#include "app_test_env.h"
#include "devserver_fixture.h"
#include "fake_http_server.h"

#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Waits for a task and drops its outcome (request-shape tests look at the log only).
template<typename T>
void drive(QCoro::Task<T> task)
{
    try {
        waitTask(std::move(task));
    } catch (...) {
    }
}

// Waits for a task and gives the text of its failure ("" when it succeeded).
template<typename T>
std::string failureOf(QCoro::Task<T> task)
{
    try {
        waitTask(std::move(task));
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

// "METHOD /web/app/..." lines of the upload endpoints in a devserver log, in order.
inline std::vector<std::string> uploadEndpointRequests(const std::vector<Json> &log)
{
    std::vector<std::string> out;
    for (const Json &e : log) {
        const std::string path = e.value("path", std::string());
        if (path.rfind("/web/app/", 0) == 0)
            out.push_back(e.value("method", std::string()) + " " + path);
    }
    return out;
}

inline std::string dumped(const Json &j)
{
    return j.dump();
}

inline int eventCount(const AppTestEnv &env, const QString &name)
{
    int n = 0;
    for (const auto &e : env.events)
        n += e.first == name;
    return n;
}

inline Json lastEvent(const AppTestEnv &env, const QString &name)
{
    for (auto it = env.events.rbegin(); it != env.events.rend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return Json();
}

// One expected model call: {"model", "method", "args", "kwargs"} in this key order.
struct ExpectedCall {
    const char *name;
    std::function<void()> run;
    std::vector<const char *> params; // JSON texts, in the order the calls are sent
};

class DevServerManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
        env = AppTestEnv::started(server().baseUrl());
        ASSERT_TRUE(waitTask(odoo().login(nullptr, loginPassword(), loginName())));
        server().clearLog();
        env->events.clear();
    }
    void TearDown() override { env.reset(); }

    // The program started again over the same folders, with its stored session restored.
    bool restartSignedIn()
    {
        env->restart();
        odoo().init();
        return waitTask(odoo().restoreLogin());
    }

    // The upload work of a start once signed in: the queues set up, then what an earlier run
    // left reconciled.
    void runStartUploadWork()
    {
        auto &hooks = app().uploadHooks();
        waitTask(hooks.stepMediaInit());
        waitTask(hooks.retakeMediaInit());
        waitTask(hooks.stepMediaReconcilePendingUploads());
        waitTask(hooks.retakeMediaReconcilePendingUploads(), 60000);
    }

    virtual QString loginName() const { return QStringLiteral("demo@qorb.example"); }
    virtual QString loginPassword() const { return QStringLiteral("demo"); }

    static DevServer &server() { return DevServer::shared(); }

    // The "params" of every call_kw request since the last clearLog().
    std::vector<Json> calls()
    {
        std::vector<Json> out;
        for (const Json &entry : server().requestsTo(QStringLiteral("/web/dataset/call_kw")))
            out.push_back(entry.contains("json") && entry["json"].is_object() ? entry["json"].value("params", Json())
                                                                              : Json());
        return out;
    }

    void faultCall(const char *model, const char *method, int count = -1)
    {
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", model}, {"method", method},
                            {"kind", "rpc_error"}, {"count", count}});
    }

    void faultAllCalls()
    {
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"kind", "rpc_error"}, {"count", -1}});
    }

    int eventCount(const QString &name) const { return ::eventCount(*env, name); }
    Json lastEvent(const QString &name) const { return ::lastEvent(*env, name); }

    // Runs each row and compares the first calls it sent, key order included.
    void expectCalls(const std::vector<ExpectedCall> &rows)
    {
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            server().clearLog();
            row.run();
            const auto sent = calls();
            ASSERT_GE(sent.size(), row.params.size());
            for (std::size_t i = 0; i < row.params.size(); ++i)
                EXPECT_EQ(dumped(sent[i]), dumped(Json::parse(row.params[i]))) << "call " << i;
        }
    }

    std::unique_ptr<AppTestEnv> env;
};

// A backend that answers call_kw by (model, method) from a script; signed out, so the
// language context is "en_US".
class ScriptedManagerTest : public ::testing::Test {
protected:
    using Answer = std::function<Json(const Json &params)>;

    void SetUp() override
    {
        fake = std::make_unique<FakeHttpServer>();
        fake->on("POST", "/web/dataset/call_kw", [this](const httplib::Request &req, httplib::Response &res) {
            Json reply = Json::object();
            reply["jsonrpc"] = "2.0";
            reply["id"] = nullptr;
            const Json body = Json::parse(req.body, nullptr, false);
            const Json params = body.is_object() ? body.value("params", Json::object()) : Json::object();
            const auto key = std::make_pair(params.value("model", std::string()), params.value("method", std::string()));
            std::lock_guard lock(mutex);
            sent.push_back(params);
            const auto it = answers.find(key);
            if (it == answers.end()) {
                reply["error"] = Json{{"code", 200}, {"message", "Odoo Server Error"},
                                      {"data", {{"name", "builtins.KeyError"}, {"message", "no script"}}}};
            } else {
                reply["result"] = it->second(params);
            }
            res.set_content(reply.dump(), "application/json");
        });
        env = AppTestEnv::started(fake->baseUrl());
    }
    void TearDown() override
    {
        env.reset();
        fake.reset();
    }

    void answer(const std::string &model, const std::string &method, Json result)
    {
        std::lock_guard lock(mutex);
        answers[{model, method}] = [result](const Json &) { return result; };
    }
    void answerWith(const std::string &model, const std::string &method, Answer fn)
    {
        std::lock_guard lock(mutex);
        answers[{model, method}] = std::move(fn);
    }
    std::vector<Json> sentCalls()
    {
        std::lock_guard lock(mutex);
        return sent;
    }
    int eventCount(const QString &name) const { return ::eventCount(*env, name); }
    Json lastEvent(const QString &name) const { return ::lastEvent(*env, name); }

    std::vector<std::string> sentMethods()
    {
        std::vector<std::string> out;
        for (const Json &p : sentCalls())
            out.push_back(p.value("model", std::string()) + "." + p.value("method", std::string()));
        return out;
    }

    std::unique_ptr<FakeHttpServer> fake;
    std::unique_ptr<AppTestEnv> env;
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Answer> answers;
    std::vector<Json> sent;
};
