#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// A reason for a retake request (retake.reason). No JSON form.
struct RetakeReason {
    qint64 id = 0;
    QString name;
    QString description;

    static RetakeReason fromJson(const Json &row);
    static QList<RetakeReason> fromJsonArray(const Json &rows);
};
