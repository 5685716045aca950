#pragma once

#include <QLatin1String>
#include <QString>

namespace OrderStates {

// A quotation the customer never confirmed ("draft", or "sent" when the backend mailed it):
// it has reached none of the customer stages, and nothing can be returned from it yet.
inline bool neverConfirmed(const QString &state)
{
    return state == QLatin1String("draft") || state == QLatin1String("sent");
}

// An order still a draft, as the order wizard leaves it: its status reads "Draft". A quotation
// the backend sent keeps the status the backend gives it.
inline bool isDraft(const QString &state)
{
    return state == QLatin1String("draft");
}

} // namespace OrderStates
