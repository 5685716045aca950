#pragma once

#include "model/model_utils.h"
#include "model/product_attribute.h"
#include "model/product_category.h"
#include "model/product_image.h"

#include <QList>
#include <QString>
#include <QStringList>

// One product template in detail (product.template).
struct ProductExtended {
    qint64 id = 0;
    QString defaultCode;
    QString name;
    QString image256;
    QString image512;
    QString image1024;
    // The internal product category.
    qint64 categId = 0;
    QStringList s3ImageUrls;
    // Passed on as the backend sent them (a list; `false` read as []).
    Json attributeLineIds = Json::array();
    Json productTemplateImageIds = Json::array();
    bool hasConfigurableAttributes = false;
    QString catalogDescription;
    UncheckedIdList publicCategIds;
    // From default_code: "[ABC/12] Cover" has short code "ABC" and long code "ABC/12".
    QString shortCode;
    QString longCode;

    // Assigned once by the product manager; reading before or assigning twice throws.
    AssignOnce<QList<ProductAttribute>> productAttributes;
    AssignOnce<QList<ProductImage>> productImages;
    // The templates offered as options.
    AssignOnce<QList<ProductExtended>> optionalProductIds;
    // The placeholder category when the template has none.
    AssignOnce<ProductCategory> publicCategory;

    static ProductExtended fromJson(const Json &row);
    static QList<ProductExtended> fromJsonArray(const Json &rows);
    // Fails while productAttributes is unassigned.
    Json toJson() const;

    static QString extractShortCode(const QString &defaultCode);
    static QString extractLongCode(const QString &defaultCode);
};
