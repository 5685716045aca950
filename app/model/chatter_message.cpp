/*
 * Converts chatter messages to and from JSON through the shared conversation templates; the record
 * name passed along labels read errors.
 */
#include "model/chatter_message.h"

#include "model/conversation_reading.h"

ChatterMessage ChatterMessage::fromJson(const Json &row)
{
    return conversation::readMessage<ChatterMessage, ChatterMessageAttachment>("ChatterMessage", row);
}

QList<ChatterMessage> ChatterMessage::fromJsonArray(const Json &rows)
{
    return readRecordList<ChatterMessage>("ChatterMessage", rows, &ChatterMessage::fromJson);
}

Json ChatterMessage::toJson() const
{
    return conversation::messageJson(*this);
}
