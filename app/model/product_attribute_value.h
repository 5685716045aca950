/*
 * Plain value type for one choice of an attribute, filled by fromJson and held by value in
 * ProductAttribute::values. Its fields are public and keep no link to the row they came from.
 */
#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// One value of an attribute (product.attribute.value).
struct ProductAttributeValue {
    qint64 id = 0;
    QString code;
    QString name;
    QString displayName;
    QString displayType;
    // The backend's colour index, unconverted.
    qint64 color = 0;
    QString htmlColor;
    QString imageUrl;
    bool isCustom = false;
    QString dataType;
    // Limits are text, so code that compares them numerically has to convert them first.
    QString minValue;
    QString maxValue;
    QString validationRegex;
    bool required = false;
    QString userHelp;
    QString imageHelp;

    static ProductAttributeValue fromJson(const Json &row);
    static QList<ProductAttributeValue> fromJsonArray(const Json &rows);
    Json toJson() const;
};
