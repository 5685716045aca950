#include "ui/pages/returns/rma_state_data.h"

#include <QStringList>

#include <array>

namespace {

using Style = AppTheme::IconStyle;

struct StateRow {
    const char *state;
    const char *label;
    char32_t codePoint;
    Style style;
};

constexpr std::array<StateRow, 13> kStates{{
    {"draft", "Draft", Icons::fileLines, Style::solid},
    {"confirmed", "Confirmed", Icons::circleCheck, Style::regular},
    {"received", "Received", Icons::boxOpen, Style::solid},
    {"waiting_return", "Waiting return", Icons::clock, Style::regular},
    {"waiting_replacement", "Waiting replacement", Icons::rotate, Style::solid},
    {"refunded", "Refunded", Icons::moneyBillWave, Style::solid},
    {"returned", "Returned", Icons::arrowLeftLong, Style::solid},
    {"replaced", "Replaced", Icons::rightLeft, Style::solid},
    {"finished", "Finished", Icons::flagCheckered, Style::solid},
    {"locked", "Locked", Icons::lock, Style::solid},
    {"cancelled", "Cancelled", Icons::ban, Style::solid},
    {"waiting_repair", "Waiting repair", Icons::screwdriverWrench, Style::solid},
    {"repaired", "Repaired", Icons::screwdriverWrench, Style::solid},
}};

struct OperationRow {
    qint64 id;
    const char *label;
    char32_t codePoint;
};

constexpr std::array<OperationRow, 3> kOperations{{
    {1, "Replace", Icons::rightLeft},
    {2, "Repair", Icons::screwdriverWrench},
    {3, "Refund", Icons::moneyBill},
}};

} // namespace

std::optional<RmaStateData> RmaStateData::forState(const QString &state)
{
    for (const StateRow &row : kStates) {
        if (state == QLatin1String(row.state))
            return RmaStateData{row.codePoint, row.style, QString::fromLatin1(row.label)};
    }
    return std::nullopt;
}

std::optional<RmaStateData> RmaStateData::forOperation(qint64 operationId)
{
    for (const OperationRow &row : kOperations) {
        if (row.id == operationId)
            return RmaStateData{row.codePoint, Style::solid, QString::fromLatin1(row.label)};
    }
    return std::nullopt;
}

QStringList RmaStateData::states()
{
    QStringList out;
    for (const StateRow &row : kStates)
        out << QString::fromLatin1(row.state);
    return out;
}
