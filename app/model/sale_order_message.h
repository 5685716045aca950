#pragma once

#include "model/sale_order_message_attachment.h"

#include <QList>
#include <QString>

// One message of the conversation of a sale order (also its mockup messages).
struct SaleOrderMessage {
    qint64 id = 0;
    // The record the message belongs to; -1 when the row does not say.
    qint64 resId = -1;
    QString subject;
    // HTML.
    QString body;
    // The author's partner id.
    qint64 authorId = 0;
    QString date;
    QList<SaleOrderMessageAttachment> attachments;

    static SaleOrderMessage fromJson(const Json &row);
    static QList<SaleOrderMessage> fromJsonArray(const Json &rows);
    // Without the attachments.
    Json toJson() const;
};
