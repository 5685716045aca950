#include "order_page_fixture.h"
#include "peak_memory.h"

#include "ui/pages/orders/conversation/chat_bubbles.h"
#include "ui/pages/orders/conversation/order_chat_widget.h"
#include "ui/widgets/html_view.h"

#include <QScrollArea>

namespace {

std::string repeat(const std::string &part, int times)
{
    std::string out;
    out.reserve(part.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Paragraphs of letters that do not repeat: a compressed answer stays large on the wire.
std::string paragraphs(size_t bytes)
{
    std::string out;
    out.reserve(bytes + 64);
    quint32 state = 12345;
    while (out.size() < bytes) {
        out += "<p>";
        for (int i = 0; i < 400; ++i) {
            state = state * 1664525u + 1013904223u;
            out += char('a' + (state >> 24) % 26);
            if ((state >> 8) % 7 == 0)
                out += ' ';
        }
        out += "</p>";
    }
    return out;
}

// The order chat of the demo order, answered with one message of `body`.
std::string messagesReply(const std::string &body)
{
    Json message = {{"id", 901}, {"res_id", 4}, {"subject", false}, {"body", body}, {"author_id", 3},
        {"date", "2024-02-03 10:00:00"}, {"attachment_ids", Json::array()}, {"attachments", Json::array()}};
    return Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", Json::array({message})}}.dump();
}

} // namespace

// Whatever markup a message holds, the chat opens, shows its words, can be left, and what it
// takes stays within a bound that does not follow what the markup claims.
TEST_F(OrderPageTest, HostileMessageMarkupIsShownBoundedAndReadable)
{
    ASSERT_GT(procStatusBytes("VmHWM"), 0);
    struct Case {
        const char *name;
        std::string body;
        const char *shown; // words the reader finds in the bubble
        bool flattened;
        bool cut;
        qint64 bound; // growth of the peak, bytes
        // The bubble alone, shown as a page: the devserver compresses a reply this large (with
        // brotli) too slowly for a test.
        bool bubbleOnly = false;
    };
    const Case cases[] = {
        {"tables nested 3,000 deep (45 KB)", repeat("<table><tr><td>", 3000) + "deep cell",
         "deep cell", true, false, 48 << 20},
        {"lists nested 3,000 deep", repeat("<ul><li>", 3000) + "deep item" + repeat("</li></ul>", 3000), "deep item",
         true, false, 48 << 20},
        {"divs nested 3,000 deep, never closed", repeat("<div>", 3000) + "deep block", "deep block", true, false, 48 << 20},
        {"a single line of 4 MB", "start " + std::string(4 << 20, 'x'), "start xxxx", false, true, 64 << 20},
        {"a body of 18 MB", "<p>first words</p>" + paragraphs(18 << 20), "first words", false, true, 64 << 20, true},
        {"1,000 pictures claiming 4000 x 4000", repeat("<img src=\"/web/image/1\" width=\"4000\" height=\"4000\">", 1000)
             + "<p>after the pictures</p>", "after the pictures", false, false, 48 << 20},
        {"table spans of ten million", repeat("<table><tr><td colspan=\"10000000\" rowspan=\"10000000\">cell</td></tr></table>", 50)
             + "<p>after the tables</p>", "after the tables", false, false, 48 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        if (!c.bubbleOnly)
            server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"},
                {"method", "get_customer_messages"}, {"kind", "reply"}, {"status", 200}, {"body", messagesReply(c.body)}});
        SaleOrderMessage message;
        message.id = 901;
        message.resId = 4;
        message.authorId = 3;
        message.date = QStringLiteral("2024-02-03 10:00:00");
        message.body = c.bubbleOnly ? QString::fromStdString(c.body) : QString();
        navigator = std::make_unique<Navigator>(AppRoutes::table());
        navigator->setHome(new QWidget);
        navigator->resize(1280, 720);
        navigator->show();
        QTest::qWait(50);

        const PeakMemory peak;
        if (c.bubbleOnly) {
            // In a scroll area, as the chat shows its bubbles.
            auto *area = new QScrollArea;
            area->setWidgetResizable(true);
            area->setWidget(new ChatMessageWidget(message));
            navigator->push(area, QStringLiteral("order_chat"));
        } else {
            navigator->push(OrderChatWidget::page(4, QStringLiteral("S00004")), QStringLiteral("order_chat"));
            auto *chat = navigator->currentPage()->findChild<OrderChatWidget *>();
            ASSERT_NE(chat, nullptr);
            ASSERT_TRUE(waitUntil([chat] { return chat->state() == ConversationView::State::thread; }, 20000));
        }
        QTest::qWait(100); // laid out and painted
        auto *body = navigator->currentPage()->findChild<HtmlView *>(QStringLiteral("chatBody"));
        ASSERT_NE(body, nullptr);
        navigator->grab();
        EXPECT_LT(peak.growth(), c.bound) << "peak grew by " << peak.growth() / 1024 / 1024 << " MiB";

        EXPECT_TRUE(body->toPlainText().contains(QString::fromLatin1(c.shown)));
        EXPECT_EQ(body->wasFlattened(), c.flattened);
        EXPECT_EQ(body->wasShortened(), c.cut);
        EXPECT_EQ(body->toPlainText().contains(QStringLiteral("Shortened: the rest is too long to show.")), c.cut);
        // Still answering: Esc leaves the chat.
        QTest::keyClick(navigator->currentPage(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([this] { return navigator->depth() == 1; }));
        navigator.reset();
        QTest::qWait(50);
    }
}
