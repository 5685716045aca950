/*
 * Checks which URLs may carry the backend session cookie and how the network request is set up in
 * each case. The test loads the settings for a local base address and initialises the shared
 * manager. It then sets or drops the session for each row, asks mayCarry about the URL and hands
 * that answer to resourceRequest. The session stays in the manager between rows, so each row sets
 * its own.
 */
#include "app_test_env.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/session/session_cookie.h"
#include "logic/settings_manager.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

// A backend resource carries the session cookie only to the backend's own address while a
// session is held, and then follows redirects only on the same origin.
TEST(SessionCookie, OnlyTheBackendGetsTheSessionAndRedirectsStayOnItsOrigin)
{
    const QString base = QStringLiteral("http://127.0.0.1:8069");
    AppTestEnv env(base);
    QCoro::waitFor(settings().load());
    odoo().init();
    EXPECT_EQ(SessionCookie::header(QStringLiteral("abc")), QStringLiteral("session_id=abc"));

    struct Case {
        const char *name;
        QString sessionId; // empty: no session
        QString url;
        bool carries;
    };
    // The same host is not enough: port 8070 instead of 8069, or https instead of http, already
    // loses the cookie.
    const Case cases[] = {
        {"backend with a session", QStringLiteral("s3cr3t"), base + QStringLiteral("/web/image/1"), true},
        {"backend without a session", QString(), base + QStringLiteral("/web/image/1"), false},
        {"another host", QStringLiteral("s3cr3t"), QStringLiteral("http://images.example/1.png"), false},
        {"another port", QStringLiteral("s3cr3t"), QStringLiteral("http://127.0.0.1:8070/web/image/1"), false},
        {"another scheme", QStringLiteral("s3cr3t"), QStringLiteral("https://127.0.0.1:8069/web/image/1"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sessionId.isEmpty()) {
            // Needed because the row before left its session in the manager; without this the row
            // with no session would still carry the cookie.
            odoo().session().set(std::nullopt);
        } else {
            BackendSession session;
            session.id = c.sessionId;
            odoo().session().set(session);
        }
        const QUrl url(c.url);
        const bool carries = SessionCookie::mayCarry(url);
        EXPECT_EQ(carries, c.carries);
        const QNetworkRequest request = SessionCookie::resourceRequest(url, carries, std::chrono::milliseconds(1500));
        EXPECT_EQ(request.hasRawHeader("Cookie"), c.carries);
        if (c.carries) {
            EXPECT_EQ(request.rawHeader("Cookie"), QByteArray("session_id=") + c.sessionId.toUtf8());
        }
        EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
            int(c.carries ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy));
        // Manual on both attributes keeps the access manager's cookie jar out of it: no stored
        // cookie is added and none from the reply is saved, so the raw header is the only source
        // of the cookie.
        EXPECT_EQ(request.attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(), int(QNetworkRequest::Manual));
        EXPECT_EQ(request.attribute(QNetworkRequest::CookieSaveControlAttribute).toInt(), int(QNetworkRequest::Manual));
        EXPECT_EQ(request.transferTimeout(), 1500);
    }
}
