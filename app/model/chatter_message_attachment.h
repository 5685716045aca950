#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// A file attached to a message of the conversation of a repair order.
struct ChatterMessageAttachment {
    qint64 id = 0;
    QString name;
    QString mimetype;
    // Path on the backend from which the views fetch the file.
    QString url;

    static ChatterMessageAttachment fromJson(const Json &row);
    static QList<ChatterMessageAttachment> fromJsonArray(const Json &rows);
    Json toJson() const;
};
