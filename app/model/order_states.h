#pragma once

#include <QLatin1String>
#include <QString>

namespace OrderStates {

// A quotation the customer never confirmed ("draft", or "sent" when the backend mailed it):
// none of the customer stages or after-sale actions apply to it yet.
inline bool neverConfirmed(const QString &state)
{
    return state == QLatin1String("draft") || state == QLatin1String("sent");
}

} // namespace OrderStates
