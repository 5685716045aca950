#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// A public catalogue category (product.public.category).
struct ProductCategory {
    qint64 id = 0;
    QString name;
    QString image256;
    QString image512;
    std::optional<qint64> parentId;
    QString parentPath;
    QString displayName;

    static ProductCategory fromJson(const Json &row);
    static QList<ProductCategory> fromJsonArray(const Json &rows);
    // Stands in for a missing category: id -1, every text empty.
    static ProductCategory placeholder();
    Json toJson() const;
};
