#pragma once

#include "model/chatter_message.h"
#include "model/sale_order_message.h"
#include "ui/theme/app_theme.h"

#include <QList>
#include <QString>

// What every bubble reads of a message, whichever conversation it belongs to.
struct ChatAttachment {
    qint64 id = 0;
    QString name;
    QString mimetype;
    // A path on the backend.
    QString url;
};

struct ChatMessageData {
    qint64 authorId = 0;
    qint64 resId = -1;
    QString date;
    QString body;
    QList<ChatAttachment> attachments;

    static ChatMessageData of(const SaleOrderMessage &message);
    static ChatMessageData of(const ChatterMessage &message);
};

namespace ChatAttachments {

struct Icon {
    char32_t codePoint;
    AppTheme::IconStyle style;
};
// The icon of a mimetype; a paper clip for any mimetype not in the table.
Icon iconFor(const QString &mimetype);
// Exactly one of the five previewed image mimetypes.
bool isImage(const QString &mimetype);

} // namespace ChatAttachments
