/*
 * Runs one set of checks over two message record types, since both must read the same row alike
 * and differ just in the record name that starts a failure path. The template takes the type and
 * that name; each test at the end supplies one pair. Attachments are records of their own, read
 * along with the message but left out of its JSON form.
 */
#include "model/chatter_message.h"
#include "model/model_utils.h"
#include "model/sale_order_message.h"
#include "record_test_support.h"

#include <gtest/gtest.h>

namespace {

// Two attachments are needed so that a failure in the second can prove the index in the path.
Json messageRow()
{
    return Json::parse(R"({
        "id": 900, "res_id": 42, "subject": false, "body": "<p>Mockup ready</p>", "author_id": 3,
        "date": "2024-03-02 09:00:00",
        "attachments": [
            {"id": 1, "name": "front.png", "mimetype": "image/png", "url": "/web/content/1"},
            {"id": 2, "name": "invoice.pdf", "mimetype": "application/pdf", "url": "/web/content/2"}
        ]
    })");
}

// Both conversations follow the same rules under their own record names.
template<typename Message>
void checkConversationRecord(const std::string &record)
{
    const Message m = Message::fromJson(messageRow());
    EXPECT_EQ(m.resId, 42);
    EXPECT_EQ(m.subject, "");
    EXPECT_EQ(m.authorId, 3);
    // Stops the helper before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(m.attachments.size(), 2);
    EXPECT_EQ(m.attachments[1].mimetype, "application/pdf");
    EXPECT_EQ(keysOf(m.toJson()),
              (std::vector<std::string>{"id", "res_id", "subject", "body", "author_id", "date"}));
    EXPECT_EQ(keysOf(m.attachments[0].toJson()), (std::vector<std::string>{"id", "name", "mimetype", "url"}));

    // An absent `res_id` gives -1, while `false` is refused in the table below.
    EXPECT_EQ(Message::fromJson(with(messageRow(), "res_id", absent())).resId, -1);
    EXPECT_TRUE(Message::fromJson(with(messageRow(), "attachments", absent())).attachments.isEmpty());
    EXPECT_TRUE(Message::fromJson(with(messageRow(), "attachments", Json::array())).attachments.isEmpty());

    struct Case {
        const char *name;
        Json rows;
        // Where reading must stop: record name, row index from 0, then the field.
        std::string path;
    };
    Json badAttachment = messageRow();
    badAttachment["attachments"][1]["mimetype"] = false;
    // The bad attachment sits second in the second message, hence "[1].attachments[1]". An empty
    // object fails at `id`, the first key read.
    const Case failures[] = {
        {"res_id false", Json::array({with(messageRow(), "res_id", false)}), record + "[0].res_id"},
        {"author as a pair", Json::array({with(messageRow(), "author_id", Json::array({3, "Ann"}))}),
         record + "[0].author_id"},
        {"attachments false", Json::array({with(messageRow(), "attachments", false)}), record + "[0].attachments"},
        {"attachment without mimetype", Json::array({messageRow(), badAttachment}),
         record + "[1].attachments[1].mimetype"},
        {"empty default of a failed call", Json::array({Json::object()}), record + "[0].id"},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        try {
            Message::fromJsonArray(c.rows);
            ADD_FAILURE() << "read";
        } catch (const RecordReadError &e) {
            EXPECT_EQ(e.path(), c.path);
        }
    }
}

} // namespace

TEST(MessageRecords, OrderConversation)
{
    checkConversationRecord<SaleOrderMessage>("SaleOrderMessage");
}

TEST(MessageRecords, RepairConversation)
{
    checkConversationRecord<ChatterMessage>("ChatterMessage");
}
