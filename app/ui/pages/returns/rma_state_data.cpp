/*
 * Maps backend state texts and operation ids to a glyph and a translated label through two
 * constant tables. Lookups scan a table row by row and build the result on the spot, so a label
 * follows the language in use at the time of the call.
 */
#include "ui/pages/returns/rma_state_data.h"

#include "platform/translation_key.h"
#include "platform/translations.h"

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

// The size is part of the type: a surplus row does not compile, while a missing one leaves an
// entry with null pointers. The labels are untranslated keys; forState() translates them.
constexpr std::array<StateRow, 13> kStates{{
    {"draft", QORB_TR_KEY("Draft"), Icons::fileLines, Style::solid},
    {"confirmed", QORB_TR_KEY("Confirmed"), Icons::circleCheck, Style::regular},
    {"received", QORB_TR_KEY("Received"), Icons::boxOpen, Style::solid},
    {"waiting_return", QORB_TR_KEY("Waiting return"), Icons::clock, Style::regular},
    {"waiting_replacement", QORB_TR_KEY("Waiting replacement"), Icons::rotate, Style::solid},
    {"refunded", QORB_TR_KEY("Refunded"), Icons::moneyBillWave, Style::solid},
    {"returned", QORB_TR_KEY("Returned"), Icons::arrowLeftLong, Style::solid},
    {"replaced", QORB_TR_KEY("Replaced"), Icons::rightLeft, Style::solid},
    {"finished", QORB_TR_KEY("Finished"), Icons::flagCheckered, Style::solid},
    {"locked", QORB_TR_KEY("Locked"), Icons::lock, Style::solid},
    {"cancelled", QORB_TR_KEY("Cancelled"), Icons::ban, Style::solid},
    {"waiting_repair", QORB_TR_KEY("Waiting repair"), Icons::screwdriverWrench, Style::solid},
    {"repaired", QORB_TR_KEY("Repaired"), Icons::screwdriverWrench, Style::solid},
}};

struct OperationRow {
    qint64 id;
    const char *label;
    char32_t codePoint;
};

constexpr std::array<OperationRow, 3> kOperations{{
    {1, QORB_TR_KEY("Replace"), Icons::rightLeft},
    {2, QORB_TR_KEY("Repair"), Icons::screwdriverWrench},
    {3, QORB_TR_KEY("Refund"), Icons::moneyBill},
}};

} // namespace

// The comparison is case-sensitive, so "Draft" does not find "draft".
std::optional<RmaStateData> RmaStateData::forState(const QString &state)
{
    for (const StateRow &row : kStates) {
        if (state == QLatin1String(row.state))
            return RmaStateData{row.codePoint, row.style, qorb::tr(QString::fromLatin1(row.label))};
    }
    return std::nullopt;
}

std::optional<RmaStateData> RmaStateData::forOperation(qint64 operationId)
{
    for (const OperationRow &row : kOperations) {
        // Operation rows carry no style of their own; the solid one is used for all three.
        if (row.id == operationId)
            return RmaStateData{row.codePoint, Style::solid, qorb::tr(QString::fromLatin1(row.label))};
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

// Translates the name itself without consulting kOperations, so it also works for operations that
// have no row there.
QString RmaStateData::operationText(const QString &operationName)
{
    return qorb::tr(operationName);
}

// Falls back to the raw state text, so an unknown state stays visible instead of turning into an
// empty label.
QString RmaStateData::stateText(const QString &state)
{
    const auto data = forState(state);
    return data ? data->label : state;
}
