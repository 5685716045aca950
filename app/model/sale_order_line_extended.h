#pragma once

#include "model/model_utils.h"
#include "model/product.h"
#include "model/product_option_codes.h"
#include "model/sale_order_line_media.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One order line in detail (sale.order.line), and the line the order wizard builds.
struct SaleOrderLineExtended {
    qint64 id = -1;
    qint64 orderId = -1;
    qint64 productId = -1;
    // The product's display name (second element of product_id).
    QString name;
    double productUomQty = 1.0;
    // The unit's display name.
    QString productUom;
    double priceUnit = -1;
    double discount = -1;
    double priceTotal = -1;
    double customerLead = -1;
    QStringList validProcessTypes;
    QStringList directUploadExtensions;
    bool isCover = false;
    UncheckedIdList mediaIds;
    std::optional<qint64> orderProcessDefinitionId;
    // product_attributes_localized split by attribute code; JSON objects in the text's key order.
    Json measurementAttributes = Json::object();
    Json colorAttributes = Json::object();
    Json otherAttributes = Json::object();
    // "steps" or "direct_upload"; chosen by the order wizard.
    QString processType = QStringLiteral("steps");
    // Set by the order manager after reading.
    std::optional<Product> product;
    std::optional<QList<SaleOrderLineMedia>> medias;

    static SaleOrderLineExtended fromJson(const Json &row,
                                          const ProductOptionCodes &codes = ProductOptionCodes::defaults());
    static QList<SaleOrderLineExtended> fromJsonArray(const Json &rows,
                                                      const ProductOptionCodes &codes = ProductOptionCodes::defaults());
    // A line not yet on the backend: unknown values are -1 / "-1", which toJson leaves out.
    static SaleOrderLineExtended placeholder();
    Json toJson() const;
};
