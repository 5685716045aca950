#pragma once

#include "model/product_attribute_value.h"

#include <QList>
#include <QString>

#include <optional>

// An attribute that the configurator offers (product.attribute).
struct ProductAttribute {
    qint64 id = 0;
    QString code;
    QString name;
    QString displayName;
    // "select", "radio", "pills", "file_upload", "text", ...
    QString displayType;
    QString createVariant;
    bool required = false;
    QString userHelp;
    QString imageHelp;
    // Shown only when attribute visibilityConditionAttrId has value visibilityConditionValueId.
    std::optional<qint64> visibilityConditionAttrId;
    std::optional<qint64> visibilityConditionValueId;
    // Assigned by the product manager.
    QList<ProductAttributeValue> values;

    static ProductAttribute fromJson(const Json &row);
    static QList<ProductAttribute> fromJsonArray(const Json &rows);
    Json toJson() const;
};
