/*
 * Binds the shared conversation helpers to attachments of sale order messages. The text passed
 * along names the record type, and the list reader applies the single-row reader to the rows.
 */
#include "model/sale_order_message_attachment.h"

#include "model/conversation_reading.h"

SaleOrderMessageAttachment SaleOrderMessageAttachment::fromJson(const Json &row)
{
    return conversation::readAttachment<SaleOrderMessageAttachment>("SaleOrderMessageAttachment", row);
}

QList<SaleOrderMessageAttachment> SaleOrderMessageAttachment::fromJsonArray(const Json &rows)
{
    return readRecordList<SaleOrderMessageAttachment>("SaleOrderMessageAttachment", rows, &SaleOrderMessageAttachment::fromJson);
}

Json SaleOrderMessageAttachment::toJson() const
{
    return conversation::attachmentJson(*this);
}
