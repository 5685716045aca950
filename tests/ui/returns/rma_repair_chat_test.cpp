/*
 * Drives the warranty verdict and the conversation of a repair through real widgets, and checks
 * both what they show and what reaches the development server. The verdict test builds its returns
 * by hand and needs no conversation. The conversation tests go through openChat, which walks from
 * the return page to the chat and waits until the thread has finished loading, so they begin with
 * a settled page. Server faults are set after that point, so they hit the send and not the
 * opening.
 */
#include "returns_screen_fixture.h"
#include "ui/accessible_nodes.h"

#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "ui/pages/orders/conversation/attachment_image_preview.h"
#include "ui/pages/orders/conversation/chat_bubbles.h"
#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rma_page_views.h"
#include "ui/pages/returns/rma_repair_chat.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/network_image.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// Each row builds one return and reads the verdict back from child widgets by object name. The
// expected look follows from `accepted` alone, while `reasons` only decides how many rows a
// refusal lists.
TEST(RmaRepairVerdict, AcceptedRefusedOrWithoutRepair)
{
    struct Case {
        const char *what;
        bool repair;
        bool accepted;
        // -1 leaves refuseReasons unset, which differs from 0 or more, where a list is assigned
        // even if it is empty.
        int reasons;
        const char *explanationStart;
    };
    const Case cases[] = {
        {"accepted", true, true, 2, "We are pleased"},
        {"refused with three reasons", true, false, 3, "We regret"},
        {"refused without loaded reasons", true, false, -1, "We regret"},
        {"no repair counts as refused", false, false, 0, "We regret"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppTestEnv env(QStringLiteral("http://127.0.0.1:9"));
        Rma rma;
        rma.name = QStringLiteral("RMA0009");
        if (c.repair) {
            Repair repair;
            repair.acceptedUnderWarranty = c.accepted;
            if (c.reasons >= 0) {
                QList<RepairRefuseReason> reasons;
                // Ids and texts count from 1, so three reasons give "Reason 1" to "Reason 3".
                for (int i = 0; i < c.reasons; ++i)
                    reasons << RepairRefuseReason{i + 1, QStringLiteral("Reason %1").arg(i + 1)};
                repair.refuseReasons = reasons;
            }
            rma.repair = repair;
            rma.repairOrderId = 99;
        }
        RmaRepairAndChatterWidget widget(rma);
        // The last row has no repair at all, so isAccepted must also answer false when there is
        // nothing to look into.
        EXPECT_EQ(RmaRepairAndChatterWidget::isAccepted(rma), c.accepted);
        EXPECT_EQ(widget.findChild<QWidget *>(QStringLiteral("verdictMoney"))->property("crossed").toBool(), c.accepted);
        EXPECT_EQ(widget.findChild<QLabel *>(QStringLiteral("verdictCheck"))->property("ticked").toBool(), c.accepted);
        EXPECT_EQ(widget.findChild<QLabel *>(QStringLiteral("verdictTitle"))->text(),
            c.accepted ? QStringLiteral("Accepted Under Warranty") : QStringLiteral("Not Accepted Under Warranty"));
        EXPECT_TRUE(widget.findChild<QLabel *>(QStringLiteral("verdictExplanation"))->text().startsWith(
            QString::fromLatin1(c.explanationStart)));
        EXPECT_EQ(widget.findChild<QLabel *>(QStringLiteral("refusalHeading")) != nullptr, !c.accepted);
        const auto rows = widget.findChildren<QWidget *>(QStringLiteral("refusalReason"));
        // The accepted row carries two reasons and still expects no rows, so reasons must not leak
        // into an acceptance. For refusals, std::max turns the -1 of unloaded reasons into 0 rows.
        ASSERT_EQ(rows.size(), c.accepted ? 0 : std::max(0, c.reasons));
        // Each reason slides in 200 ms slower than the one before: three rows carry 200, 400 and
        // 600.
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i]->property("slideMs").toInt(), (i + 1) * 200);
        auto *terms = widget.findChild<HtmlView *>(QStringLiteral("warrantyTerms"));
        const QString address = RmaRepairAndChatterWidget::faqAddress();
        EXPECT_TRUE(address.endsWith(QStringLiteral("/faqs")));
        // Only the opening quote of the link is matched, so the address has to start the href,
        // though more may follow it.
        EXPECT_TRUE(terms->toHtml().contains(QStringLiteral("href=\"") + address));
        EXPECT_TRUE(HtmlView::isOpenableLink(QUrl(address)));
    }
}

namespace {

// The repair conversation of the demo returns.
class RepairChatTest : public ReturnsScreenTest {
protected:
    // Opens the return page of `id` and its conversation through the claim button.
    RmaRepairAndChatterWidget *openChat(qint64 id)
    {
        auto *page = qobject_cast<RmaPage *>(openRoute(QStringLiteral("/rma"), id));
        // The claim button is looked up only after the page is both shown and idle. Each failed
        // step returns nullptr, which callers must assert on before they use the chat.
        if (!waitUntil([page] { return page->view() == RmaPage::View::shown && !page->isLoading(); }))
            return nullptr;
        auto *claim = page->findChild<RmaActionButton *>(QStringLiteral("claimAction"));
        if (!claim || !claim->isEnabled())
            return nullptr;
        // The press goes through focus and the Space key, so the route to the chat is proved to
        // work without a mouse.
        claim->setFocus();
        QTest::keyClick(claim, Qt::Key_Space);
        auto *chat = qobject_cast<RmaRepairChatPage *>(navigator->currentPage());
        if (!chat)
            return nullptr;
        title = chat->findChild<QLabel *>(QStringLiteral("repairChatTitle"))->text();
        RmaRepairAndChatterWidget *body = chat->body();
        // Leaving the loading state is enough here, whatever state follows. A test that needs the
        // messages must check for Thread::shown itself.
        return waitUntil([body] { return body->thread() != RmaRepairAndChatterWidget::Thread::loading; }) ? body
                                                                                                         : nullptr;
    }

    std::vector<Json> posts() { return calls("repair.order", "app_create_customer_message"); }

    QString title;
};

} // namespace

TEST_F(RepairChatTest, SendPostsToTheRepairKeepsTheScrollAndNeverSendsAnEmptyField)
{
    RmaRepairAndChatterWidget *chat = openChat(5);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("rma_repair_chat"));
    EXPECT_EQ(title, QStringLiteral("RMA0005 - Repair"));
    ASSERT_EQ(chat->thread(), RmaRepairAndChatterWidget::Thread::shown);
    EXPECT_EQ(chat->messageCount(), 3);
    EXPECT_EQ(chat->findChildren<QWidget *>(QStringLiteral("refusalReason")).size(), 3);

    // Nothing typed: the button is off and a send posts nothing.
    EXPECT_FALSE(chat->sendButton()->isEnabled());
    // Calling send() directly goes past the disabled button, so the refusal of an empty field has
    // to sit in send() as well.
    waitTask(chat->send());
    EXPECT_TRUE(posts().empty());

    QScrollBar *bar = chat->scrollArea()->verticalScrollBar();
    // The refusal reasons slide in and change the page's height until they stop.
    ASSERT_TRUE(waitUntil([chat] { return chat->findChildren<QAbstractAnimation *>().isEmpty(); }));
    ASSERT_TRUE(waitUntil([bar] { return bar->maximum() > 0; }));
    // Halfway down, a jump to the top and a jump to the end would both change the value, so either
    // kind of automatic scrolling is caught.
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();

    // The 300 ms delay keeps the request in flight long enough to observe isSending() and the
    // disabled button.
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "repair.order"},
        {"method", "app_create_customer_message"}, {"kind", "delay"}, {"delay_ms", 300}});
    QTest::keyClicks(chat->field(), QStringLiteral("Is the zip covered?"));
    ASSERT_TRUE(chat->sendButton()->isEnabled());
    QTest::keyClick(chat->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([chat] { return chat->isSending(); }));
    EXPECT_FALSE(chat->sendButton()->isEnabled()) << "disabled while it runs";
    // Three messages were loaded at the start, so the fourth is the one just sent, shown once the
    // thread has been refreshed.
    ASSERT_TRUE(waitUntil([chat] { return chat->messageCount() == 4; }));
    const std::vector<Json> sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["model"], "repair.order");
    EXPECT_EQ(sent[0]["args"], Json::parse(R"([3, 10, "Is the zip covered?"])"));
    EXPECT_TRUE(chat->field()->text().isEmpty());
    // Scrolling started by the new message could come a few event loop turns later, so the
    // position is compared only after a pause.
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), position) << "no automatic scrolling";
}

TEST_F(RepairChatTest, FailedSendShowsTheFailureAndKeepsTheText)
{
    RmaRepairAndChatterWidget *chat = openChat(5);
    ASSERT_NE(chat, nullptr);
    server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "repair.order"},
        {"method", "app_create_customer_message"}, {"kind", "rpc_error"}});
    int reloads = 0;
    // Connected after openChat has waited for the first load, so only a thread change caused by
    // the send would be counted. A failed send must leave the count at 0.
    QObject::connect(chat, &RmaRepairAndChatterWidget::threadChanged, chat, [&reloads] { ++reloads; });
    chat->field()->setText(QStringLiteral("Hello"));
    waitTask(chat->send());
    EXPECT_TRUE(chat->errorLabel()->isVisible());
    EXPECT_FALSE(chat->errorLabel()->text().isEmpty());
    EXPECT_EQ(chat->field()->text(), QStringLiteral("Hello"));
    EXPECT_TRUE(chat->sendButton()->isEnabled());
    EXPECT_EQ(reloads, 0);
}

TEST_F(RepairChatTest, MessageBodiesLoadNothingAndRefuseLocalLinks)
{
    RmaRepairAndChatterWidget *chat = openChat(5);
    ASSERT_NE(chat, nullptr);
    const auto bodies = chat->findChildren<HtmlView *>(QStringLiteral("chatBody"));
    ASSERT_EQ(bodies.size(), 3);
    HtmlView *hostile = bodies.back();
    EXPECT_TRUE(hostile->toPlainText().contains(QStringLiteral("this link")));
    QUrl refused;
    QObject::connect(hostile, &HtmlView::linkRefused, hostile, [&refused](const QUrl &url) { refused = url; });
    // Emitting the signal stands in for a click on the link. The view must answer with linkRefused
    // carrying the same address instead of opening a local file.
    Q_EMIT hostile->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(refused, QUrl(QStringLiteral("file:///etc/passwd")));
}

TEST_F(RepairChatTest, MessagesAreBubblesWithImagesLoadedWithTheSession)
{
    // A picture left in the cache by an earlier test would be shown without a request, and the
    // count of one fetch below would fail.
    NetworkImage::clearCache();
    RmaRepairAndChatterWidget *chat = openChat(5);
    ASSERT_NE(chat, nullptr);
    const auto bubbles = chat->findChildren<ChatMessageWithImagePreviewWidget *>();
    ASSERT_EQ(bubbles.size(), 3);
    // The maker, the customer, the maker.
    EXPECT_FALSE(bubbles[0]->messageFromClient());
    EXPECT_TRUE(bubbles[1]->messageFromClient());
    EXPECT_FALSE(bubbles[2]->messageFromClient());
    EXPECT_TRUE(bubbles[0]->hasAttachmentPanel());
    EXPECT_FALSE(bubbles[1]->hasAttachmentPanel());

    const auto previews = bubbles[0]->findChildren<AttachmentImagePreviewWidget *>();
    ASSERT_EQ(previews.size(), 1);
    AttachmentImagePreviewWidget *preview = previews.front();
    ASSERT_TRUE(waitUntil([preview] { return preview->state() == AttachmentImagePreviewWidget::State::loaded; }));
    const std::vector<Json> fetched = server().requestsTo(QStringLiteral("/web/content/8"));
    ASSERT_EQ(fetched.size(), 1u);
    // The server's log masks the cookie's value, so this proves that a session cookie was sent
    // with the picture's request without showing it.
    EXPECT_EQ(fetched.front()["headers"]["Cookie"], "session_id=<hidden>");
    EXPECT_GT(preview->height(), 100) << "the picture is shown, not a name";

    // By keyboard: the overlay, its zoom page, and back to the conversation.
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_Space);
    ASSERT_TRUE(preview->isOverlayShown());
    preview->zoomButton()->click();
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("attachment_zoom"));
    // Popping the zoom page must uncover the conversation itself, not the return page beneath it.
    navigator->pop();
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("rma_repair_chat"));
}

TEST_F(RepairChatTest, Screenshot)
{
    RmaRepairAndChatterWidget *chat = openChat(5);
    ASSERT_NE(chat, nullptr);
    chat->field()->setText(QStringLiteral("Which products can we use?"));
    auto *preview = chat->findChild<AttachmentImagePreviewWidget *>();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitUntil([preview] { return preview->state() == AttachmentImagePreviewWidget::State::loaded; }));
    // Gives the refusal reasons time to settle before the picture is taken; the slowest of three
    // slides lasts 600 ms.
    QTest::qWait(1000);
    expectNamedOnceWithoutGlyphs(navigator.get());
    EXPECT_TRUE(navigator->grab().save(screenshotPath("rma_repair_chat.png")));
    // The thread with the picture in its bubble.
    QScrollBar *bar = chat->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTest::qWait(100);
    EXPECT_TRUE(navigator->grab().save(screenshotPath("rma_repair_chat_thread.png")));
}
