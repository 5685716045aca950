#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// An extra image of a product template (product.image).
struct ProductImage {
    qint64 id = 0;
    QString name;
    QString image256;
    QString image512;
    QString image1024;

    static ProductImage fromJson(const Json &row);
    static QList<ProductImage> fromJsonArray(const Json &rows);
    Json toJson() const;
};
