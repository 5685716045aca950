/*
 * Builds a customer-facing status group from local values, deriving the state list and the icon's
 * code point once in the constructor. Changing states or icon afterwards leaves those derived
 * fields as they were.
 */
#include "model/rma_customer_status.h"

#include "model/model_utils.h"

RmaCustomerStatus::RmaCustomerStatus(const QString &code, const QString &icon, qint64 sequence,
                                     const QString &name, const QString &states)
    : sequence(sequence)
    , code(code)
    , name(name)
    , states(states)
    , stateList(ModelUtils::splitComma(states))
    , icon(icon)
    , iconCodePoint(safeStringToInt(icon))
{
}

std::optional<qint64> RmaCustomerStatus::safeStringToInt(const QString &text)
{
    if (text.isEmpty())
        return 0xF1B2;
    const std::optional<qint64> value = ModelUtils::hexCodePoint(text);
    // The value is logged in decimal despite the label: "f1b2" appears as 61874.
    if (value)
        qCInfo(lcModel).nospace() << "hex: " << *value;
    else
        qCInfo(lcModel) << "hex: none";
    return value;
}
