#pragma once

// Turns the return wizard's saved form values into the request lines: one line per order
// line whose "quantity_<line>" is above 0. Product rows are named by their order line
// ("quantity_12", "productId_12", "pickingId_12", "moveId_12", "operation_id_12"), so two
// lines of one product stay apart and each carries its own operation.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

struct RmaLineContext {
    qint64 orderId = 0;
    QString orderName;
    std::optional<qint64> partnerId;
};

class RmaLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace RmaLineBuilder {

// Throws RmaLineError when a kept line has no problem chosen.
QList<QVariantMap> build(const QVariantMap &values, const RmaLineContext &context);

// The values as a log line: photos as their length, never their data.
QString logText(const QVariantMap &values);

} // namespace RmaLineBuilder
