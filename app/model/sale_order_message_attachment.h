#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// A file attached to a message of the conversation of a sale order (also its mockup messages).
struct SaleOrderMessageAttachment {
    qint64 id = 0;
    QString name;
    QString mimetype;
    // Path on the backend from which the views fetch the file.
    QString url;

    static SaleOrderMessageAttachment fromJson(const Json &row);
    static QList<SaleOrderMessageAttachment> fromJsonArray(const Json &rows);
    Json toJson() const;
};
