#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// A product in a list (product.template or product.product).
struct Product {
    qint64 id = 0;
    QString defaultCode;
    QString name;
    // Base64 images; "" when the backend has none.
    QString image256;
    QString image512;
    std::optional<bool> isCoverCategory;

    static Product fromJson(const Json &row);
    static QList<Product> fromJsonArray(const Json &rows);
    Json toJson() const;
};
