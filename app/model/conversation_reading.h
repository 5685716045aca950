/*
 * Templates that read and write messages and attachments for any record type with the expected
 * members. Reading a message also reads its attachments through the attachment type's own
 * fromJsonArray, and a failure there is passed on with the message's record and field added.
 */
#pragma once

// Shared reading of the two conversations' records (orders and repairs):
// the same fields and rules under each record's own name.

#include "model/model_utils.h"

namespace conversation {

template<typename Attachment>
Attachment readAttachment(const char *record, const Json &json)
{
    const RowReader row(record, json);
    Attachment a;
    a.id = row.readInt("id");
    a.name = row.readText("name");
    a.mimetype = row.readText("mimetype");
    a.url = row.readText("url");
    return a;
}

template<typename Attachment>
Json attachmentJson(const Attachment &a)
{
    Json j = Json::object();
    j["id"] = a.id;
    j["name"] = ModelUtils::json(a.name);
    j["mimetype"] = ModelUtils::json(a.mimetype);
    j["url"] = ModelUtils::json(a.url);
    return j;
}

template<typename Message, typename Attachment>
Message readMessage(const char *record, const Json &json)
{
    const RowReader row(record, json);
    Message m;
    m.id = row.readInt("id");
    // -1 marks a row without the key; a key that is present must pass readInt.
    m.resId = row.has("res_id") ? row.readInt("res_id") : -1;
    m.subject = row.readTextOrFalse("subject");
    m.body = row.readText("body");
    m.authorId = row.readInt("author_id");
    m.date = row.readText("date");
    // Without the key the list keeps its default.
    if (const Json *attachments = row.find("attachments")) {
        try {
            m.attachments = Attachment::fromJsonArray(*attachments);
        } catch (const RecordReadError &e) {
            // Adds the outer record and key, so the error tells where the bad attachment sits.
            throw e.under(record, "attachments");
        }
    }
    return m;
}

// Writes the message's own fields only; attachments are not part of this form.
template<typename Message>
Json messageJson(const Message &m)
{
    Json j = Json::object();
    j["id"] = m.id;
    j["res_id"] = m.resId;
    j["subject"] = ModelUtils::json(m.subject);
    j["body"] = ModelUtils::json(m.body);
    j["author_id"] = m.authorId;
    j["date"] = ModelUtils::json(m.date);
    return j;
}

} // namespace conversation
