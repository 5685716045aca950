#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// A problem to choose for a return (rows of rma.problem and rma.problem.others).
struct RmaProblem {
    qint64 id = 0;
    QString description;

    static RmaProblem fromJson(const Json &row);
    static QList<RmaProblem> fromJsonArray(const Json &rows);
    Json toJson() const;
};
