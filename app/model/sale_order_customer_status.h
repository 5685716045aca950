#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A customer-facing stage of an order (customer.status) and the backend
// order states it covers.
struct SaleOrderCustomerStatus {
    qint64 id = 0;
    QString code;
    QString name;
    // Covered qorb_state values, separated by ",".
    QString qorbStates;
    QStringList qorbStateList;
    QString icon;
    std::optional<qint64> iconCodePoint;

    SaleOrderCustomerStatus() = default;
    SaleOrderCustomerStatus(const QString &code, const QString &icon, qint64 id, const QString &name,
                            const QString &qorbStates);

    static SaleOrderCustomerStatus fromJson(const Json &row);
    static QList<SaleOrderCustomerStatus> fromJsonArray(const Json &rows);

    // "0x..." or bare hexadecimal; "" gives 0xF1B2; anything else none.
    static std::optional<qint64> safeStringToInt(const QString &text);
};
