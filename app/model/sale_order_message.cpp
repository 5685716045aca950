/*
 * Binds the shared conversation reader and writer to sale order messages and their attachment
 * type, so changes to the row format belong in the conversation helpers.
 */
#include "model/sale_order_message.h"

#include "model/conversation_reading.h"

SaleOrderMessage SaleOrderMessage::fromJson(const Json &row)
{
    return conversation::readMessage<SaleOrderMessage, SaleOrderMessageAttachment>("SaleOrderMessage", row);
}

QList<SaleOrderMessage> SaleOrderMessage::fromJsonArray(const Json &rows)
{
    return readRecordList<SaleOrderMessage>("SaleOrderMessage", rows, &SaleOrderMessage::fromJson);
}

Json SaleOrderMessage::toJson() const
{
    return conversation::messageJson(*this);
}
