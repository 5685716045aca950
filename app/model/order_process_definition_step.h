/*
 * Holds a capture step as plain values, read from a backend row, together with the media items
 * that are attached to it afterwards.
 */
#pragma once

#include "model/order_process_definition_step_media.h"

#include <QList>
#include <QString>

#include <optional>

// One capture step of an order process definition (order.process.definition.step).
struct OrderProcessDefinitionStep {
    qint64 id = 0;
    // Only the id of the many-to-one pair is kept; its display name is dropped.
    qint64 orderProcessDefinitionId = 0;
    QString code;
    qint64 step = 0;
    QString title;
    QString subtitle;
    QString description;
    // "camera_auto", "camera_manual", "camera_both", ...
    QString adquisitionMode;
    // "steps", "direct_upload" or "both".
    QString forProcessType;
    // None when the row has `false` or no value, so an angle of 0 remains a real angle. The
    // inclination follows the same rule.
    std::optional<qint64> angle;
    bool angleRequired = false;
    std::optional<qint64> inclination;
    bool inclinationRequired = false;
    std::optional<QString> guideInfoHtml;
    std::optional<QString> guideInfoImage;
    std::optional<QString> guideInfoUrlManual;
    std::optional<QString> guideInfoUrlVideo;
    std::optional<QString> guideHtml;
    std::optional<QString> guideVideo;
    // Assigned by the order-process queries.
    QList<OrderProcessDefinitionStepMedia> medias;

    static OrderProcessDefinitionStep fromJson(const Json &row);
    static QList<OrderProcessDefinitionStep> fromJsonArray(const Json &rows);
    Json toJson() const;
};
