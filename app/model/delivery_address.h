/*
 * Plain value type for an address, built from JSON rows by its two static readers.
 */
#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// A shipping address offered for a return. No JSON form.
struct DeliveryAddress {
    qint64 id = 0;
    QString name;
    QString displayName;
    // Unset means that the row gave no parent, which a plain 0 could not tell apart from an id.
    std::optional<qint64> parentId;
    QString parentName;
    QList<qint64> childIds;
    // Base64 image; "" when none.
    QString avatar256;
    QString contactAddress;
    QString street;
    QString street2;
    QString city;
    QString zip;
    QString countryCode;
    std::optional<qint64> countryId;
    std::optional<QString> countryName;
    std::optional<qint64> stateId;
    std::optional<QString> stateName;
    std::optional<qint64> commercialPartnerId;

    static DeliveryAddress fromJson(const Json &row);
    static QList<DeliveryAddress> fromJsonArray(const Json &rows);
};
