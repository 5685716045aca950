#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// Why a repair under warranty was refused (repair.refuse.reason).
struct RepairRefuseReason {
    qint64 id = 0;
    QString clientDescription;

    static RepairRefuseReason fromJson(const Json &row);
    static QList<RepairRefuseReason> fromJsonArray(const Json &rows);
    Json toJson() const;
};
