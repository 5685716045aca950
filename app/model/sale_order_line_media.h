#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// One capture item of an order line (sale.order.line.media).
struct SaleOrderLineMedia {
    qint64 id = 0;
    qint64 saleOrderLineId = 0;
    // -1 when the item has no step-media definition.
    qint64 orderProcessDefinitionStepMediaId = -1;
    QString mediaFile;
    qint64 orderProcessDefinitionId = 0;
    qint64 orderProcessDefinitionStepId = 0;
    QString orderProcessDefinitionStepCode;
    qint64 orderProcessDefinitionStepStep = 0;
    QString orderProcessDefinitionStepTitle;
    QString orderProcessDefinitionStepMediaTitle;
    // "retake" marks a photo to supply again.
    QString status;
    QList<qint64> retakeReasonIds;
    QString retakeAdditionalInfo;

    static SaleOrderLineMedia fromJson(const Json &row);
    static QList<SaleOrderLineMedia> fromJsonArray(const Json &rows);
    Json toJson() const;
};
