/*
 * Converts chatter attachments to and from JSON by binding the shared conversation templates to
 * this type, so a change to the field rules belongs there.
 */
#include "model/chatter_message_attachment.h"

#include "model/conversation_reading.h"

ChatterMessageAttachment ChatterMessageAttachment::fromJson(const Json &row)
{
    return conversation::readAttachment<ChatterMessageAttachment>("ChatterMessageAttachment", row);
}

QList<ChatterMessageAttachment> ChatterMessageAttachment::fromJsonArray(const Json &rows)
{
    return readRecordList<ChatterMessageAttachment>("ChatterMessageAttachment", rows, &ChatterMessageAttachment::fromJson);
}

Json ChatterMessageAttachment::toJson() const
{
    return conversation::attachmentJson(*this);
}
