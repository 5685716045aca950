/*
 * Runs the real login page against a local HTTP server that gives four kinds of abusive answer.
 * For each kind it builds a fresh server, environment and window, types credentials and clicks
 * Connect twice. After each click it checks the time taken, the number of requests and the message
 * shown, and after both that nobody is signed in and that peak memory stayed within bounds.
 */
#include "app_test_env.h"
#include "fake_http_server.h"
#include "peak_memory.h"

#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/session/backend_rpc_client.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/network_timeouts.h"
#include "ui/forms/form_text_field.h"
#include "ui/main_app.h"
#include "ui/pages/login_page.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

// The program signing in against a backend that answers with deep nesting, a trickle or an
// endless stream stays alive, lets the user try again within the deadline, and stays small.
TEST(LoginAgainstAHostileBackend, StaysAliveBoundedAndRetryable)
{
    // VmHWM is the process's peak resident memory on Linux. If it cannot be read, a bound on
    // memory growth would prove nothing, so the test stops here.
    ASSERT_GT(procStatusBytes("VmHWM"), 0);
    // Far below the 5 second bound checked for each attempt. The setting outlives the loop, so the
    // last line puts the normal timeout back.
    BackendRpcClient::setRequestTimeoutForTesting(1500ms);
    // About 200 KB in total: the strain comes from the depth of the nesting, not from the size.
    const std::string nested = "{\"error\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    struct Case {
        const char *name;
        FakeHttpServer::Handler answer;
    } cases[] = {
        {"nested 100,000 levels", [&](const httplib::Request &, httplib::Response &res) {
             res.set_content(nested, "application/json");
         }},
        {"a byte now and then", FakeHttpServer::trickle(R"({"result": )", 200ms)},
        {"endless fast stream", FakeHttpServer::endless()},
        {"endless compressed stream", FakeHttpServer::endless(true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the environment and the window, so it is destroyed after them and they
        // never outlive the server they talk to.
        FakeHttpServer server;
        server.on("POST", "/web/session/authenticate", c.answer);
        AppTestEnv env(server.baseUrl());
        waitTask(settings().load());
        odoo().init();
        settings().userType().set(QStringLiteral("b2b"));
        _get<AppManager>().startupComplete().set(true);
        _get<AppManager>().updateStatus().set(UpdateCheckStatus::clear);
        // With bootstrap off, the startup and update states set above stand in for the startup
        // work, and the login page is expected after one round of events.
        MainApp root(MainApp::Options{.bootstrap = false});
        root.resize(1280, 720);
        root.show();
        QCoreApplication::processEvents();
        auto *page = root.findChild<LoginPage *>();
        ASSERT_NE(page, nullptr);
        for (const char *name : {"login_user", "login_pass"}) {
            QLineEdit *edit = page->findChild<FormTextField *>(QString::fromLatin1(name))->lineEdit();
            edit->setFocus();
            QTest::keyClicks(edit, QStringLiteral("demo@qorb.example"));
        }
        QPushButton *connect = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->accessibleName() == QLatin1String("Connect"))
                connect = b;
        }
        ASSERT_NE(connect, nullptr);

        // Taken once the window is up, so building it does not count towards the growth.
        const PeakMemory peak;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(connect, Qt::LeftButton);
            // The wait allows 10 seconds, more than the 5 checked next, so a slow attempt is
            // reported with its real duration.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isSigningIn() && connect->isEnabled(); }, 10000));
            EXPECT_LT(clock.elapsed(), 5000) << "attempt " << attempt;
            // One request for each click, so a failed sign-in is not repeated behind the user's
            // back.
            EXPECT_EQ(server.requests().size(), size_t(attempt));
            auto *bar = root.findChild<QLabel *>(QStringLiteral("snackBar"));
            ASSERT_NE(bar, nullptr) << "no error shown after attempt " << attempt;
            EXPECT_EQ(bar->text(), QStringLiteral("Incorrect credentials, please, try again."));
            EXPECT_TRUE(bar->isVisible());
            // The next attempt must show its own message.
            delete bar;
        }
        EXPECT_FALSE(odoo().loggedIn().value());
        // 600 << 20 is 600 MiB in bytes, and it covers both attempts together.
        EXPECT_LT(peak.growth(), qint64(600) << 20) << "peak grew by " << (peak.growth() >> 20) << " MiB";
    }
    BackendRpcClient::setRequestTimeoutForTesting(qorb::kRpcRequestTimeout);
}
