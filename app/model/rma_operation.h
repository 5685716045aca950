#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// What the customer asks for in a return (rma.operation).
struct RmaOperation {
    qint64 id = 0;
    QString name;

    static RmaOperation fromJson(const Json &row);
    static QList<RmaOperation> fromJsonArray(const Json &rows);
    Json toJson() const;
};
