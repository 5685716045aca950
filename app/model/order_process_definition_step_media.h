/*
 * Holds one media item as plain values, linked to its step by id.
 */
#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// One photo or media item of a capture step (order.process.definition.step.media).
struct OrderProcessDefinitionStepMedia {
    qint64 id = 0;
    qint64 orderProcessDefinitionStepId = 0;
    QString code;
    qint64 step = 0;
    QString title;
    QString description;
    QString mediaType;
    qint64 angle = 0;
    bool angleRequired = false;
    // Not optional, so 0 cannot be told apart from "not set"; reading requires a number.
    qint64 inclination = 0;
    bool inclinationRequired = false;
    QString overlayLeftUrl;
    QString overlayRightUrl;

    static OrderProcessDefinitionStepMedia fromJson(const Json &row);
    static QList<OrderProcessDefinitionStepMedia> fromJsonArray(const Json &rows);
    Json toJson() const;
};
