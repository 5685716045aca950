#pragma once

#include "logic/odoo/base_odoo_manager.h"
#include "model/product.h"
#include "model/product_extended.h"
#include "platform/json.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Reads the catalogue's products (product.template, product.product), assembles a
// template's configuration data and resolves a configured variant.
class OdooProductManager : public BaseOdooManager {
    Q_OBJECT
public:
    OdooProductManager();

    // The last template detail loaded by getProductExtended; the product screen clears it.
    qorb::Observable<std::optional<ProductExtended>> &productExtended() { return _productExtended; }

    // Published cover products, optionally matching `search` in the reference or the name.
    QCoro::Task<QList<Product>> getProducts(QString search);
    // As getProducts, in the public category or one of its direct subcategories.
    QCoro::Task<QList<Product>> getCategoryProducts(qint64 categoryId, QString search);
    // One variant, archived ones included; StateError when none.
    QCoro::Task<Product> getProduct(qint64 productId);

    // The template with attributes (and their values), images, options and public category.
    QCoro::Task<ProductExtended> getProductExtended(qint64 templateId);
    // Validated three-step load; the attributes' values are left empty.
    QCoro::Task<QList<ProductAttribute>> getProductTemplateAttributes(qint64 templateId);
    // The template's attribute-value rows as received.
    QCoro::Task<Json> getProductTemplateAttributesValues(qint64 templateId);
    QCoro::Task<QList<ProductImage>> getProductImages(qint64 templateId);
    // The option templates with attributes and values; adds the engraving template for a
    // partner whose engraving logo is active.
    QCoro::Task<QList<ProductExtended>> getProductOptions(QList<qint64> optionIds);
    // The variant matching the attribute values chosen in `formData` (text values holding value
    // ids), with the only value of each variant-making attribute that has one.
    QCoro::Task<ProductExtended> getProductFromTemplateConfiguration(Json formData, ProductExtended productTemplate);
    // "product.template.attribute.value" rows (id, product_attribute_value_id) of the template
    // for those attribute value ids; a failed call or an answer that is no list fails.
    QCoro::Task<Json> getTemplateValueRows(qint64 templateId, QList<qint64> valueIds);
    // The attribute value id such a row names (first element of its pair), or -1.
    static qint64 rowValueId(const Json &row);

private:
    QCoro::Task<QList<ProductAttribute>> _attributesWithValues(qint64 templateId);

    qorb::Observable<std::optional<ProductExtended>> _productExtended;
};

// The product screen's way of loading a template detail.
class ProductDetailLookup {
public:
    using Loader = std::function<QCoro::Task<ProductExtended>(qint64)>;

    explicit ProductDetailLookup(Loader loader) : _loader(std::move(loader)) {}

    QCoro::Task<ProductExtended> loadTemplate(qint64 templateId) const { return _loader(templateId); }

private:
    Loader _loader;
};
