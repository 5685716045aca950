/*
 * Turns customer.status rows into statuses whose two derived fields, the state list and the icon's
 * code point, are worked out in the constructor. The row reader hands raw text to that
 * constructor, so the derived fields match the texts they come from.
 */
#include "model/sale_order_customer_status.h"

#include "model/model_utils.h"

SaleOrderCustomerStatus::SaleOrderCustomerStatus(const QString &code, const QString &icon, qint64 id,
                                                 const QString &name, const QString &qorbStates)
    : id(id)
    , code(code)
    , name(name)
    , qorbStates(qorbStates)
    , qorbStateList(ModelUtils::splitComma(qorbStates))
    , icon(icon)
    , iconCodePoint(safeStringToInt(icon))
{
}

SaleOrderCustomerStatus SaleOrderCustomerStatus::fromJson(const Json &json)
{
    const RowReader row("SaleOrderCustomerStatus", json);
    const qint64 id = row.readInt("id");
    const QString code = row.readText("code");
    const QString name = row.readText("name");
    const QString qorbStates = row.readText("qorb_states");
    const QString icon = row.readTextOrFalse("icon");
    // Checked only; the list arrives ordered by it.
    row.readInt("sequence");
    // The constructor takes code and icon before the id, then name and states; four of the five
    // are QStrings, so a swapped pair would still compile.
    return SaleOrderCustomerStatus(code, icon, id, name, qorbStates);
}

QList<SaleOrderCustomerStatus> SaleOrderCustomerStatus::fromJsonArray(const Json &rows)
{
    return readRecordList<SaleOrderCustomerStatus>("SaleOrderCustomerStatus", rows,
                                                   &SaleOrderCustomerStatus::fromJson);
}

// Text that cannot be decoded is logged as critical and gives no value; the status is still built,
// just without a code point.
std::optional<qint64> SaleOrderCustomerStatus::safeStringToInt(const QString &text)
{
    const std::optional<qint64> value = ModelUtils::hexCodePoint(text);
    if (value)
        qCDebug(lcModel) << "icon code point" << *value << "for" << text;
    else
        qCCritical(lcModel) << "icon is not hexadecimal:" << text;
    return value;
}
