#pragma once

#include "model/order_wizard_data_step.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The retake state of one order line: a sale.order.line row with ten
// numbered capture steps (index 0 is step 01).
struct SaleOrderLineRetakeInfo {
    static constexpr int stepCount = 10;

    qint64 id = -1;
    qint64 orderId = -1;
    std::array<std::optional<qint64>, stepCount> stepIds{};
    std::array<std::optional<QString>, stepCount> stepTitles{};
    std::array<bool, stepCount> stepNeedRetakes{};
    // Filled by the retake manager: the steps to capture again (each with a retake mode)
    // and the ids of the rejected process-file slots.
    QList<OrderWizardDataStep> retakeSteps;
    QList<qint64> rejectedFileSlotIds;

    // "step_" + two-digit number (1..10) + suffix, e.g. stepKey(3, "_id") is "step_03_id".
    static std::string stepKey(int number, const char *suffix);

    static SaleOrderLineRetakeInfo fromJson(const Json &row);
    Json toJson() const;
};
