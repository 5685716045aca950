/*
 * Tests the order chat and the mockup review as the user meets them, from the page being pushed to
 * the calls that reach the devserver. A page loads its messages into bubbles; presses on tiles,
 * send, accept or refuse become backend calls, which are checked through the server's request log.
 * Faults set on the server make single calls fail or take longer, so that the states in between
 * can be seen. The log has to be cleared before the action under test, since the counting helpers
 * look at everything logged since then. Links are caught by a test opener instead of being
 * launched.
 */
#include "order_page_fixture.h"

#include "logic/odoo/odoo_model_call.h"
#include "ui/pages/orders/conversation/attachment_image_preview.h"
#include "ui/pages/orders/conversation/chat_attachments.h"
#include "ui/pages/orders/conversation/chat_bubbles.h"
#include "ui/pages/orders/conversation/order_chat_widget.h"
#include "ui/pages/orders/conversation/order_mockup_widget.h"
#include "ui/pages/orders/conversation/titled_page.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/url_launcher.h"
#include "pixels.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Adds to the order fixture what conversation pages need: an opener that records, a navigator for
// each page, and helpers that read the call log.
class ConversationTest : public OrderPageTest {
protected:
    void SetUp() override
    {
        OrderPageTest::SetUp();
        // The picture cache is shared by the process; a picture left from another test would be
        // shown without the request that a test waits for.
        NetworkImage::clearCache();
        // Returning true reports the link as opened, so the code under test goes on as after a
        // real launch.
        UrlLauncher::setOpenerForTesting([this](const QUrl &url) {
            launched.push_back(url.toString());
            return true;
        });
    }
    // The opener captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override
    {
        UrlLauncher::setOpenerForTesting({});
        OrderPageTest::TearDown();
    }
    // A fresh navigator showing `page` (built after the log was cleared).
    QWidget *show(QWidget *page, const QString &route)
    {
        // Replaces the earlier navigator together with the pages in it, so pointers to widgets of
        // a previous page are dead after this call.
        navigator = std::make_unique<Navigator>(AppRoutes::table());
        navigator->setHome(new QWidget);
        navigator->resize(1280, 720);
        navigator->show();
        navigator->push(page, route);
        return page;
    }
    // Returns the view only when its messages are loaded. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    template<typename View>
    View *conversation(QWidget *page)
    {
        auto *view = page->findChild<View *>();
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(waitUntil([view] { return view->state() == ConversationView::State::thread; }));
        return view;
    }
    std::vector<Json> requests(const QString &path) { return server().requestsTo(path); }
    // Counts the logged calls since the log was last cleared; model and method must both match, as
    // both conversations use methods of the same name.
    int callCount(const char *model, const char *method)
    {
        int n = 0;
        for (const Json &call : calls())
            n += call["model"] == model && call["method"] == method ? 1 : 0;
        return n;
    }
    // Later matches overwrite earlier ones. Without a match the result is a null value, so a
    // comparison of its arguments fails.
    Json lastCall(const char *model, const char *method)
    {
        Json last;
        for (const Json &call : calls()) {
            if (call["model"] == model && call["method"] == method)
                last = call;
        }
        return last;
    }
    // Builds a message without the backend. In these tests author 3 stands for the maker and 10
    // for the customer's own messages.
    static SaleOrderMessage messageWith(qint64 author, QList<SaleOrderMessageAttachment> attachments)
    {
        SaleOrderMessage m;
        m.id = 900;
        m.resId = 4;
        m.authorId = author;
        m.body = QStringLiteral("<p>test</p>");
        m.date = QStringLiteral("2024-02-03 10:00:00");
        m.attachments = std::move(attachments);
        return m;
    }
    static SaleOrderMessageAttachment attachment(qint64 id, const QString &mimetype, const QString &url)
    {
        return {id, QStringLiteral("file-%1").arg(id), mimetype, url};
    }
    // Writes the current navigator as a picture into the build folder; the folder is created first
    // because saving does not do so.
    void screenshot(const char *file)
    {
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(navigator->grab().save(folder + QStringLiteral("/") + QString::fromLatin1(file)));
    }

    // Every link passed to the opener in this test, in order.
    std::vector<QString> launched;
};

} // namespace

// The type is matched exactly: webp and the upper-case IMAGE/PNG are pictures too, yet get the
// general attachment icon and no preview, like plain text.
TEST(ChatAttachments, MimetypeIconsAndPreviews)
{
    using S = AppTheme::IconStyle;
    // The flag is kept apart from the icon, since it decides whether a picture is loaded at all.
    struct Case {
        const char *mimetype;
        char32_t icon;
        S style;
        bool previewed;
    };
    const Case cases[] = {
        {"application/pdf", 0xF1C1, S::regular, false},
        {"image/jpeg", 0xF03E, S::solid, true},
        {"image/jpg", 0xF03E, S::solid, true},
        {"image/png", 0xF03E, S::solid, true},
        {"image/gif", 0xF03E, S::solid, true},
        {"image/bmp", 0xF03E, S::solid, true},
        {"application/zip", 0xF1C6, S::solid, false},
        {"application/gzip", 0xF1C6, S::solid, false},
        {"application/x-rar-compressed", 0xF1C6, S::solid, false},
        {"application/x-tar", 0xF1C6, S::solid, false},
        {"application/x-7z-compressed", 0xF1C6, S::solid, false},
        {"image/webp", 0xF0C6, S::solid, false},
        {"IMAGE/PNG", 0xF0C6, S::solid, false},
        {"text/plain", 0xF0C6, S::solid, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mimetype);
        const auto icon = ChatAttachments::iconFor(QString::fromLatin1(c.mimetype));
        EXPECT_EQ(icon.codePoint, c.icon);
        EXPECT_EQ(icon.style, c.style);
        EXPECT_EQ(ChatAttachments::isImage(QString::fromLatin1(c.mimetype)), c.previewed);
    }
}

// Covers the loaded chat from the look of its bubbles to the links behind its tiles, including
// what a screen reader is told.
TEST_F(ConversationTest, OrderChatShowsBubblesAndOpensAttachmentsWithAFreshToken)
{
    server().clearLog();
    QWidget *page = show(OrderChatWidget::page(4, QStringLiteral("S00004")), QStringLiteral("order_chat"));
    EXPECT_EQ(static_cast<TitledPage *>(page)->title(), QStringLiteral("S00004 - Chat"));
    auto *chat = conversation<OrderChatWidget>(page);
    EXPECT_TRUE(called("sale.order", "get_customer_messages", "[4]"));
    expectNamedOnceWithoutGlyphs(page);
    const auto bubbles = chat->findChildren<ChatBubble *>();
    ASSERT_EQ(bubbles.size(), 3);
    struct Expect {
        bool own;
        bool panel;
    };
    // The demo order has three messages in this order: two from the maker, the second with
    // attachments, then one of the customer's own.
    const Expect expected[] = {{false, false}, {false, true}, {true, false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bubbles[i]->messageFromClient(), expected[i].own);
        EXPECT_EQ(bubbles[i]->bubbleColor(), expected[i].own ? QColor(0xD7, 0xFF, 0xD8) : QColor(0xE5, 0xE5, 0xE5));
        EXPECT_EQ(bubbles[i]->hasAttachmentPanel(), expected[i].panel);
        // A screen reader hears the author, the date and the text.
        auto *body = bubbles[i]->findChild<QWidget *>(QStringLiteral("chatBody"));
        ASSERT_NE(body, nullptr);
        // Line breaks and repeated blanks of the rendered text are folded into single blanks, the
        // form that the accessible name uses.
        const QString text = bubbles[i]->findChild<QTextEdit *>(QStringLiteral("chatBody"))->toPlainText().simplified();
        EXPECT_FALSE(text.isEmpty());
        // Made up as author, comma, date, colon, text; own messages begin with "You".
        EXPECT_EQ(body->accessibleName(), (expected[i].own ? QStringLiteral("You") : QStringLiteral("QORB"))
                                              + QStringLiteral(", ") + bubbles[i]->data().date + QStringLiteral(": ")
                                              + text);
    }
    const auto tiles = bubbles[1]->findChildren<QPushButton *>(QStringLiteral("attachmentTile"));
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0]->accessibleName(), QStringLiteral("cover-fitting.png"));

    // Every press asks for a new token.
    server().clearLog();
    // Pressed twice without waiting in between, so the second press cannot be swallowed while the
    // first is still asking for its token.
    tiles[0]->click();
    tiles[0]->click();
    ASSERT_TRUE(waitUntil([this] { return launched.size() == 2; }));
    EXPECT_EQ(callCount("acceso.temporal", "get_token"), 2);
    // The base address is escaped because its dots would match any character. The end anchor
    // allows exactly 32 hex digits and nothing after them.
    const QRegularExpression address(QRegularExpression::escape(server().baseUrl() + QStringLiteral("/web/content/6?token="))
                                     + QStringLiteral("[0-9a-f]{32}$"));
    for (const QString &url : launched)
        EXPECT_TRUE(address.match(url).hasMatch()) << url.toStdString();
    // Two different tokens show that the second press did not reuse the first one.
    EXPECT_NE(launched[0], launched[1]);
    QTest::qWait(200);
    screenshot("order_chat.png");
}

// An attachment path is joined to the backend's address, so only a plain path on that host may be
// used. All three ways to open one are tried: the tile, the direct launch and the preview.
TEST_F(ConversationTest, UnsafeAttachmentPathsAreNeverRequested)
{
    // Put after a host, a leading @ turns that host into user information and names another one.
    // Two slashes also begin a new host, and the last is a complete address of its own.
    for (const char *url : {"@evil.example/x.png", "//evil/x", "https://evil.example/x.png"}) {
        SCOPED_TRACE(url);
        server().clearLog();
        ChatMessageWidget bubble(messageWith(3, {attachment(1, QStringLiteral("image/png"), QString::fromLatin1(url))}));
        auto *tile = bubble.findChild<QPushButton *>(QStringLiteral("attachmentTile"));
        ASSERT_NE(tile, nullptr);
        EXPECT_FALSE(tile->isEnabled());
        try {
            // Called directly, because the disabled tile would not react to a click and the
            // refusal inside the function would go untested.
            waitTask(ChatMessageWidget::launchAttachment(QString::fromLatin1(url)));
            // Reached only if no exception was thrown.
            ADD_FAILURE() << "launched";
        } catch (const std::exception &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Could not launch ") + QString::fromLatin1(url));
        }
        ChatMessageWithImagePreviewWidget preview(ChatterMessage{1, 1, {}, QStringLiteral("<p>x</p>"), 3,
            QStringLiteral("2024-01-01"), {{1, QStringLiteral("x.png"), QStringLiteral("image/png"), QString::fromLatin1(url)}}});
        auto *image = preview.findChild<AttachmentImagePreviewWidget *>();
        ASSERT_NE(image, nullptr);
        // Checked without waiting: the path is refused while the preview is being built, not after
        // a failed download.
        EXPECT_EQ(image->state(), AttachmentImagePreviewWidget::State::failed);
        EXPECT_EQ(image->errorTexts().value(0), QStringLiteral("(Image not found)"));
        // Leaves time for a request that was started by mistake to reach the log. The log must
        // stay empty, so not even a token is asked for.
        QTest::qWait(100);
        EXPECT_TRUE(server().log().empty());
        EXPECT_TRUE(launched.empty());
    }
}

// Goes through the life of one message: nothing typed, a failed send, a successful one, and the
// field as it is afterwards.
TEST_F(ConversationTest, SendPostsTheEditedTextAndKeepsItOnFailure)
{
    QWidget *page = show(OrderChatWidget::page(4, QString()), QStringLiteral("order_chat"));
    EXPECT_EQ(static_cast<TitledPage *>(page)->title(), QStringLiteral(" - Chat"));
    auto *chat = conversation<OrderChatWidget>(page);
    server().clearLog();
    // A field that has not been edited yet; the wait gives a wrong call time to show up.
    chat->sendButton()->click();
    QTest::qWait(100);
    EXPECT_EQ(callCount("sale.order", "app_create_customer_message"), 0);

    // Meets the next send only: the one after it has to succeed.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"},
        {"method", "app_create_customer_message"}, {"kind", "rpc_error"}});
    chat->messageField()->setText(QStringLiteral("Hello"));
    chat->sendButton()->click();
    ASSERT_TRUE(waitUntil([chat] { return !chat->failureText().isEmpty(); }));
    // The text stays and the button is enabled again, so the user can retry without typing it
    // anew.
    EXPECT_EQ(chat->messageField()->text(), QStringLiteral("Hello"));
    EXPECT_TRUE(chat->sendButton()->isEnabled());
    // The thread is reloaded only after a message has been accepted, not after a failure.
    EXPECT_EQ(callCount("sale.order", "get_customer_messages"), 0);

    // The delay holds the call open long enough to see the button disabled while it runs.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"},
        {"method", "app_create_customer_message"}, {"kind", "delay"}, {"delay_ms", 300}});
    // Enter in the field sends.
    QTest::keyClick(chat->messageField(), Qt::Key_Return);
    // Checked right after the key press, before the delayed answer can arrive.
    EXPECT_FALSE(chat->sendButton()->isEnabled());
    ASSERT_TRUE(waitUntil([chat] { return chat->messageField()->text().isEmpty(); }));
    EXPECT_TRUE(chat->failureText().isEmpty());
    // The order, the author and the text. The author 10 is the customer, whose messages are shown
    // as own.
    EXPECT_EQ(lastCall("sale.order", "app_create_customer_message")["args"], Json::parse(R"([4, 10, "Hello"])"));
    // The three messages of the demo order plus the one just sent, read back from the backend.
    ASSERT_TRUE(waitUntil([chat] { return chat->messages().size() == 4; }));
    EXPECT_TRUE(waitUntil([chat] { return chat->state() == ConversationView::State::thread; }));
    // The field is untouched again.
    server().clearLog();
    // Sending has cleared the field by itself, which must not count as an edit that makes an empty
    // message valid.
    chat->sendButton()->click();
    QTest::qWait(100);
    EXPECT_EQ(callCount("sale.order", "app_create_customer_message"), 0);
}

// A text typed and cleared, or only blanks, sends nothing in the chat and the mockup review.
TEST_F(ConversationTest, AClearedOrBlankFieldSendsNothing)
{
    SaleOrderExtended order = waitTask(orderManager().getOrderExtended(4));
    // The pages are given as functions so that each is built within its own round. The second one
    // refers to the order above, which has to live as long as this list.
    const struct {
        const char *name;
        std::function<QWidget *()> page;
        const char *model;
        const char *method;
    } pages[] = {
        {"chat", [] { return OrderChatWidget::page(4, QString()); }, "sale.order", "app_create_customer_message"},
        {"mockup review", [&] { return OrderMockupWidget::page(order, 4, QStringLiteral("Leg cover Classic")); },
         "sale.order.line", "app_create_customer_message"},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        QWidget *page = show(p.page(), QStringLiteral("conversation"));
        auto *view = page->findChild<ConversationView *>();
        ASSERT_TRUE(view);
        // Leaving the loading state is enough here, as the test needs only the field and the
        // button and no messages.
        ASSERT_TRUE(waitUntil([view] { return view->state() != ConversationView::State::loading; }));
        for (const QString &typed : {QStringLiteral(""), QStringLiteral("  \t ")}) {
            SCOPED_TRACE(typed.toStdString());
            // Typing and deleting first marks the field as edited. An untouched field is covered
            // by the previous test and may take a different path.
            QTest::keyClicks(view->messageField(), QStringLiteral("Hi"));
            view->messageField()->clear();
            QTest::keyClicks(view->messageField(), typed);
            server().clearLog();
            // Both ways to send are tried, button and Enter, and neither may make a call.
            view->sendButton()->click();
            QTest::keyClick(view->messageField(), Qt::Key_Return);
            QTest::qWait(100);
            EXPECT_EQ(callCount(p.model, p.method), 0);
            // Nothing was sent, so nothing may be reported as failed.
            EXPECT_TRUE(view->failureText().isEmpty());
        }
    }
}

// Uses one message with five attachments to cover each outcome of a preview, then follows the
// loaded picture into the zoom page.
TEST_F(ConversationTest, PreviewsCarryTheCookieAndShowLoadingAndErrors)
{
    const QString base = server().baseUrl();
    server().clearLog();
    // The delay leaves a window in which the loading state can be read before the picture arrives.
    server().fault(Json{{"path", "/web/content/6"}, {"kind", "no_length"}, {"delay_ms", 1500}});
    // Attachments 6, 9 and 10 count as pictures; the PDF and the WebP do not. Number 9 points to a
    // missing file, and number 10 claims to be a PNG but points to the PDF.
    ChatterMessage message{1, 1, {}, QStringLiteral("<p>photos</p>"), 3, QStringLiteral("2024-01-01"),
        {{6, QStringLiteral("photo.png"), QStringLiteral("image/png"), QStringLiteral("/web/content/6")},
            {7, QStringLiteral("quote.pdf"), QStringLiteral("application/pdf"), QStringLiteral("/web/content/7")},
            {8, QStringLiteral("photo.webp"), QStringLiteral("image/webp"), QStringLiteral("/web/content/8")},
            {9, QStringLiteral("gone.png"), QStringLiteral("image/png"), QStringLiteral("/web/content/999")},
            {10, QStringLiteral("text.png"), QStringLiteral("image/png"), QStringLiteral("/web/content/7")}}};
    auto *bubble = new ChatMessageWithImagePreviewWidget(message);
    show(bubble, QStringLiteral("bubble"));
    const auto previews = bubble->findChildren<AttachmentImagePreviewWidget *>();
    ASSERT_EQ(previews.size(), 3);
    // No stated length: 0 % and a spinning circle until the picture arrives.
    ASSERT_TRUE(waitUntil([&] { return !requests(QStringLiteral("/web/content/6")).empty(); }));
    QTest::qWait(150);
    // Without a stated length no share can be worked out, so the figure stays at 0 however much
    // has arrived.
    EXPECT_EQ(previews[0]->loadingText(), QStringLiteral("Loading 0%"));
    ASSERT_TRUE(waitUntil([&] { return previews[0]->state() == AttachmentImagePreviewWidget::State::loaded; }, 5000));
    // The log hides the value, so this shows that the session cookie was sent, not which one.
    EXPECT_EQ(requests(QStringLiteral("/web/content/6")).front()["headers"]["Cookie"], "session_id=<hidden>");

    // The missing file is told apart by its status; the next one arrives but cannot be read as a
    // picture.
    ASSERT_TRUE(waitUntil([&] { return previews[1]->state() == AttachmentImagePreviewWidget::State::failed; }));
    EXPECT_EQ(previews[1]->errorTexts(), (QStringList{QStringLiteral("(Image not found)"), QStringLiteral("HTTP 404")}));
    ASSERT_TRUE(waitUntil([&] { return previews[2]->state() == AttachmentImagePreviewWidget::State::failed; }));
    EXPECT_EQ(previews[2]->errorTexts().value(1), QStringLiteral("not a picture"));

    // The PDF and the WebP are text tiles with their full address.
    QStringList addresses;
    for (FitLabel *label : bubble->findChildren<FitLabel *>(QStringLiteral("attachmentAddress")))
        addresses << label->text();
    EXPECT_EQ(addresses, (QStringList{base + QStringLiteral("/web/content/7"), base + QStringLiteral("/web/content/8")}));
    // A type that is not previewed must not be downloaded either.
    EXPECT_TRUE(requests(QStringLiteral("/web/content/8")).empty());
    QTest::qWait(200);
    screenshot("attachment_previews.png");

    // The overlay, then the zoom page with the same cookie.
    previews[0]->setFocus();
    // Space does for the keyboard what a click does for the mouse: it toggles the overlay that
    // holds the zoom button.
    QTest::keyClick(previews[0], Qt::Key_Space);
    EXPECT_TRUE(previews[0]->isOverlayShown());
    EXPECT_TRUE(previews[0]->zoomButton()->isVisible());
    // Otherwise the zoom page could take the picture from the cache, and there would be no request
    // whose cookie could be checked.
    NetworkImage::clearCache();
    server().clearLog();
    previews[0]->zoomButton()->click();
    ASSERT_EQ(navigator->currentRouteName(), QStringLiteral("attachment_zoom"));
    auto *zoom = qobject_cast<AttachmentZoomPage *>(navigator->currentPage());
    ASSERT_NE(zoom, nullptr);
    ASSERT_TRUE(waitUntil([zoom] { return zoom->loader()->state() == NetworkImage::State::loaded; }));
    EXPECT_EQ(requests(QStringLiteral("/web/content/6")).front()["headers"]["Cookie"], "session_id=<hidden>");
    // The zoom page has the picture in its full size, not the one scaled for the bubble.
    EXPECT_EQ(zoom->loader()->image().size(), QSize(320, 200));
    QTest::qWait(200);
    screenshot("attachment_zoom.png");
    navigator->pop();
    // The overlay opened by the keyboard is still there after returning, so this click hides it.
    QTest::mouseClick(previews[0], Qt::LeftButton);
    EXPECT_FALSE(previews[0]->isOverlayShown());
}

// The shipped mockup of S00004 shows what was ordered: a blue leg cover on its prosthesis
// (socket, cover and foot), as the review page draws it.
TEST_F(ConversationTest, TheShippedMockupShowsTheOrderedLegCover)
{
    SaleOrderExtended order = waitTask(orderManager().getOrderExtended(4));
    QWidget *page = show(OrderMockupWidget::page(order, 4, QStringLiteral("Leg cover Classic")), QStringLiteral("order_mockup"));
    auto *review = conversation<OrderMockupWidget>(page);
    ASSERT_TRUE(review);
    // Set by the polling below, which looks the preview up again each time until it exists and its
    // picture has loaded.
    AttachmentImagePreviewWidget *preview = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto previews = review->findChildren<AttachmentImagePreviewWidget *>();
        preview = previews.isEmpty() ? nullptr : previews.first();
        return preview && preview->state() == AttachmentImagePreviewWidget::State::loaded;
    }, 5000));
    QTest::qWait(100);
    // Taken from the widget as drawn, so scaling and painting are covered as well as the download.
    const QImage shown = preview->grab().toImage();
    // One typical colour for each part of the picture; finding all three shows that the right
    // drawing was delivered whole.
    const struct {
        const char *part;
        QColor colour;
    } parts[] = {{"socket", QColor(0xb9, 0xb4, 0xac)}, {"cover", QColor(0x26, 0x3a, 0x5e)}, {"foot", QColor(0xe4, 0xd3, 0xc0)}};
    // More than 400 matching pixels are asked for, so a few blended ones along an edge cannot
    // stand in for a missing part.
    for (const auto &p : parts)
        EXPECT_GT(pixelsNear(shown, p.colour), 400) << p.part;
    screenshot("order_mockup_shipped.png");
}

// Answers a review with two proposals: first a failing accept, then one that works, and finally a
// refusal from a reopened page.
TEST_F(ConversationTest, MockupAnswersReachTheBackendAndRemoveTheButtons)
{
    // A second maker message with images on the same line.
    waitTask(OdooModelCall::run(OdooModelCall::params("mail.message", "create",
                                    Json::array({Json{{"model", "sale.order.line"}, {"res_id", 4}, {"author_id", 3},
                                        {"body", "<p>A second proposal.</p>"}, {"date", "2024-02-03 10:00:00"},
                                        {"attachment_ids", Json::array({5})}}})),
        std::nullopt));
    SaleOrderExtended order = waitTask(orderManager().getOrderExtended(4));
    // The buttons appear only on an order that can still be answered, so the rest depends on this.
    ASSERT_TRUE(order.editableMockups);
    QWidget *page = show(OrderMockupWidget::page(order, 4, QStringLiteral("Leg cover Classic")), QStringLiteral("order_mockup"));
    EXPECT_EQ(static_cast<TitledPage *>(page)->title(), QStringLiteral("Mockup Leg cover Classic"));
    auto *review = conversation<OrderMockupWidget>(page);
    // Searches anew at each call, since the buttons are removed once an answer has gone through
    // and stored pointers would dangle.
    auto accepts = [review] { return review->findChildren<BusyButton *>(QStringLiteral("mockupAccept")); };
    ASSERT_EQ(accepts().size(), 2);
    EXPECT_EQ(review->findChildren<BusyButton *>(QStringLiteral("mockupRefuse")).size(), 2);
    expectNamedOnceWithoutGlyphs(page);
    QTest::qWait(300);
    screenshot("order_mockup_review.png");

    // A failed answer is shown and keeps the buttons.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order.line"}, {"method", "accept_mockup_images"},
        {"kind", "rpc_error"}});
    // Two faults wait for the same method: the first click meets the error, the second the delay.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order.line"}, {"method", "accept_mockup_images"},
        {"kind", "delay"}, {"delay_ms", 300}});
    server().clearLog();
    accepts().first()->click();
    ASSERT_TRUE(waitUntil([review] { return !review->failureText().isEmpty(); }));
    // After a failure both proposals can still be answered, and the thread is not reloaded.
    ASSERT_EQ(accepts().size(), 2);
    EXPECT_TRUE(accepts().first()->isEnabled());
    EXPECT_EQ(callCount("sale.order.line", "get_customer_messages"), 0);

    // Both buttons of every bubble wait for the call; the answer removes them all.
    accepts().first()->click();
    // Runs while the delayed call is still open. Only the send button stays enabled, so no second
    // answer can be given to either proposal meanwhile.
    for (BusyButton *button : review->findChildren<BusyButton *>())
        EXPECT_EQ(button->isEnabled(), button->objectName() == QStringLiteral("conversationSend"));
    ASSERT_TRUE(waitUntil([&] { return accepts().isEmpty(); }));
    // The line, the attachments of the bubble whose button was pressed, and true for accepted. The
    // first bubble holds the shipped mockup with attachment 4.
    EXPECT_EQ(lastCall("sale.order.line", "accept_mockup_images")["args"],
        Json::parse(R"([4, [{"id": 4, "name": "mockup-4.png", "mimetype": "image/png", "url": "/web/content/4"}], true])"));
    EXPECT_TRUE(review->failureText().isEmpty());
    ASSERT_TRUE(waitUntil([review] { return review->state() == ConversationView::State::thread; }));
    EXPECT_TRUE(called("sale.order.line", "get_customer_messages", "[4]"));
    // One answer settles the whole review, so the refuse buttons of the other proposal go too.
    EXPECT_FALSE(review->isEditable());
    EXPECT_TRUE(review->findChildren<BusyButton *>(QStringLiteral("mockupRefuse")).isEmpty());

    // Reopened from the same order object, the buttons are back; Refuse sends false.
    page = show(OrderMockupWidget::page(order, 4, QString()), QStringLiteral("order_mockup"));
    // The answer changed the state of the page, not the order object passed to it, so a new page
    // from that object can be answered again.
    review = conversation<OrderMockupWidget>(page);
    auto refuses = review->findChildren<BusyButton *>(QStringLiteral("mockupRefuse"));
    ASSERT_FALSE(refuses.isEmpty());
    // The last button belongs to the proposal added at the start, whose attachment has the id 5.
    refuses.last()->click();
    ASSERT_TRUE(waitUntil([&] { return review->findChildren<BusyButton *>(QStringLiteral("mockupRefuse")).isEmpty(); }));
    // The earlier accept calls are in the log as well; taking the last call picks out the refusal.
    EXPECT_EQ(lastCall("sale.order.line", "accept_mockup_images")["args"][2], false);
    EXPECT_EQ(lastCall("sale.order.line", "accept_mockup_images")["args"][1][0]["id"], 5);
}

// Three conditions must hold together for the buttons. After the case that meets them all, each
// further case breaks exactly one.
TEST_F(ConversationTest, MockupButtonsOnlyOnEditableMakerMessagesWithAttachments)
{
    const QList<SaleOrderMessageAttachment> images{attachment(4, QStringLiteral("image/png"), QStringLiteral("/web/content/4"))};
    struct Case {
        const char *what;
        qint64 author;
        bool editable;
        bool withAttachments;
        bool buttons;
    };
    const Case cases[] = {
        {"maker, editable", 3, true, true, true},
        {"maker, not editable", 3, false, true, false},
        {"own message", 10, true, true, false},
        {"no attachments", 3, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int accepted = 0;
        // The callback adds the number of attachments it receives, so the 1 expected below shows
        // both that it ran once and that the single picture was passed along.
        MockupChatMessageWithImagePreviewWidget bubble(messageWith(c.author, c.withAttachments ? images : QList<SaleOrderMessageAttachment>{}),
            c.editable, [&](const auto &list) { accepted += int(list.size()); }, [](const auto &) {});
        // The two buttons come as a pair: both exist or both are null.
        EXPECT_EQ(bubble.acceptButton() != nullptr, c.buttons);
        EXPECT_EQ(bubble.refuseButton() != nullptr, c.buttons);
        if (bubble.acceptButton()) {
            bubble.acceptButton()->click();
            EXPECT_EQ(accepted, 1);
        }
    }
}
