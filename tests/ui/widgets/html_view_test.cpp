/*
 * Checks what HtmlView lets a page reach: which links go to the launcher, what the user sees when
 * no browser opens one, and that showing a page loads no images or style sheets. Links are
 * followed by emitting anchorClicked, so no mouse or layout is involved. The launcher's opener and
 * the dialog hook are global and refer to local variables, so each test removes what it set.
 */
#include "ui/modals/open_dialog.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/url_launcher.h"

#include "fake_http_server.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

namespace {

TEST(HtmlView, OpensOnlyWebAndMailLinks)
{
    struct Case {
        const char *link;
        bool opened;
    };
    const Case cases[] = {
        {"https://www.qorb.example/faq", true}, {"http://www.qorb.example/", true},
        {"mailto:care@qorb.example", true},     {"file:///etc/passwd", false},
        {"smb://server/share", false},          {"javascript:alert(1)", false},
        {"data:text/html,hi", false},           {"relative/page.html", false},
        {"https://", false},
    };
    QList<QUrl> launched;
    UrlLauncher::setOpenerForTesting([&](const QUrl &url) {
        launched << url;
        return true;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        launched.clear();
        HtmlView view;
        QSignalSpy refused(&view, &HtmlView::linkRefused);
        emit view.anchorClicked(QUrl(QString::fromLatin1(c.link)));
        // An accepted link may take up to 2000 ms to arrive. For a refused one nothing will come,
        // so the wait is a short 50 ms that would still catch a launch.
        waitUntil([&] { return !launched.isEmpty(); }, c.opened ? 2000 : 50);
        EXPECT_EQ(launched.size(), c.opened ? 1 : 0);
        EXPECT_EQ(refused.size(), c.opened ? 0 : 1);
    }
    UrlLauncher::setOpenerForTesting({});
}

TEST(HtmlView, ALinkNoBrowserOpensShowsItsAddress)
{
    UrlLauncher::setOpenerForTesting([](const QUrl &) { return false; });
    QStringList shown;
    // The hook stands in for the user: it notes the address in the dialog's field and dismisses
    // it.
    DialogTestHook::set([&](QWidget *view, const DialogOptions &) {
        if (auto *field = view->findChild<QLineEdit *>(QStringLiteral("unopenedAddressField")))
            shown << field->text();
        return DialogAnswer::dismiss();
    });
    {
        QWidget window;
        auto *view = new HtmlView(&window);
        emit view->anchorClicked(QUrl(QStringLiteral("https://www.qorb.example/faq")));
        waitUntil([&] { return !shown.isEmpty(); }, 2000);
    }
    DialogTestHook::clear();
    UrlLauncher::setOpenerForTesting({});
    // Comparing the whole list also requires that the address was shown just once.
    EXPECT_EQ(shown, QStringList{QStringLiteral("https://www.qorb.example/faq")});
}

TEST(HtmlView, LoadsNoResourceLocalOrRemote)
{
    FakeHttpServer server;
    server.on("GET", "/pixel.png", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("not really", "image/png");
    });
    HtmlView view;
    view.resize(400, 300);
    // One arg call fills both %1 places, so the remote image and the style sheet point at the fake
    // server.
    view.setHtml(QStringLiteral("<p>Hello</p><img src=\"file:///etc/passwd\"><img src=\"%1/pixel.png\">"
                                "<link rel=\"stylesheet\" href=\"%1/style.css\"><img src=\"pic.png\">")
                     .arg(server.baseUrl()));
    view.show();
    // A request that must not happen cannot be waited for, so the test gives it a fixed time to
    // show up.
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(view.document()->resource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isNull());
    // Shows that the page was really parsed; an empty view would make no requests either.
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("Hello")));
}

} // namespace
