/*
 * Looks up products, templates, images and options in Odoo and finds the variant that fits a
 * filled-in form. The helpers at the top build search domains and keyword arguments; the methods
 * run them and parse the rows. List queries use an empty array as the default answer, while
 * lookups of one product throw when no row comes back. getProductExtended puts the pieces together
 * and publishes the finished product in _productExtended, and getProductFromTemplateConfiguration
 * works from the attributes loaded that way.
 */
#include "logic/odoo/odoo_product_manager.h"

#include "logic/device/firebase_manager.h"
#include "logic/odoo/odoo_model_call.h"
#include "logic/odoo/odoo_product_category_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <QPointer>

namespace
{

using C = OdooModelCall;

Json productFields()
{
    return Json::array({"id", "name", "image_256", "image_512", "default_code"});
}

Json published()
{
    return C::condition("is_published", "=", "True");
}
Json cover()
{
    return C::condition("categ_id.is_cover_category", "=", "True");
}

// Declared ahead because templateDetailKwargs and optionKwargs call it before its definition.
Json searchKwargs(Json fields);

// Odoo domains use prefix notation, where each "&" joins the two operands after it. Without a
// search the two conditions are joined implicitly. With one, the two leading "&" need a third
// operand, which appendSearch must add: & & published cover (| code name). A non-empty search
// without that call leaves the domain incomplete.
Json productsDomain(const QString &search)
{
    Json domain = Json::array();
    if (!search.isEmpty()) {
        domain.push_back("&");
        domain.push_back("&");
    }
    domain.push_back(published());
    domain.push_back(cover());
    return domain;
}

// Matches products in the category itself or in a direct child of it; deeper levels are not
// covered.
Json categoryProductsDomain(qint64 categoryId, const QString &search)
{
    Json domain = Json::array();
    // One "&" fewer than there are operands: published, cover and the category "|" make three and
    // need two; a search adds a fourth and needs three. The count must agree with whether the
    // caller runs appendSearch.
    for (int i = 0; i < (search.isEmpty() ? 2 : 3); ++i)
        domain.push_back("&");
    domain.push_back(published());
    domain.push_back(cover());
    domain.push_back("|");
    domain.push_back(C::condition("public_categ_ids.id", "=", categoryId));
    domain.push_back(C::condition("public_categ_ids.parent_id.id", "=", categoryId));
    return domain;
}

// Odoo leaves out archived records unless the domain mentions active. Asking for true or false
// finds the variant in both states, so a product that has since been archived still resolves.
Json anyActiveVariant(qint64 productId)
{
    return Json::array({"|", C::condition("active", "=", true), C::condition("active", "=", false),
        C::condition("id", "=", productId)});
}

Json templateDetailKwargs()
{
    return searchKwargs(Json::array({"id", "default_code", "name", "categ_id", "public_categ_ids", "image_256",
        "image_512", "image_1024", "s3_image_urls", "attribute_line_ids", "product_template_image_ids",
        "has_configurable_attributes", "optional_product_ids", "catalog_description"}));
}

// Unlike searchKwargs, this sends no context with the request.
Json imageKwargs()
{
    Json kwargs = Json::object();
    kwargs["fields"] = Json::array({"id", "name", "image_256", "image_512", "image_1024"});
    return kwargs;
}

Json optionKwargs()
{
    return searchKwargs(Json::array({"id", "default_code", "name", "categ_id", "image_256", "image_512", "image_1024",
        "s3_image_urls", "attribute_line_ids", "product_template_image_ids", "has_configurable_attributes",
        "optional_product_ids"}));
}

// Adds exactly one operand, the "|" with its two conditions, to a domain that has already reserved
// an "&" for it. The search "ab" becomes "%ab%" and matches anywhere in the code or the name,
// ignoring case.
void appendSearch(Json &domain, const QString &search)
{
    const Json pattern = qorb::json::toStd(QLatin1Char('%') + search + QLatin1Char('%'));
    domain.push_back("|");
    domain.push_back(C::condition("default_code", "ilike", pattern));
    domain.push_back(C::condition("name", "ilike", pattern));
}

Json searchKwargs(Json fields)
{
    Json kwargs = Json::object();
    kwargs["fields"] = std::move(fields);
    kwargs["context"] = C::liveContext();
    return kwargs;
}

Json idList(const QList<qint64> &ids)
{
    Json out = Json::array();
    for (qint64 id : ids)
        out.push_back(id);
    return out;
}

// Log form of an id list: 3 and 7 give "[3, 7]", and an empty list gives "[]".
QString idsText(const QList<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

OdooProductManager::OdooProductManager() : BaseOdooManager("qorb.product_manager") { }

// Sorted by name on the server. Search text is added only when there is some, in step with the
// operators productsDomain put in front.
QCoro::Task<QList<Product>> OdooProductManager::getProducts(QString search)
{
    Json domain = productsDomain(search);
    if (!search.isEmpty())
        appendSearch(domain, search);
    Json kwargs = searchKwargs(productFields());
    kwargs["order"] = "name";
    const Json request = C::params("product.template", "search_read", Json::array({domain}), kwargs);
    const Json rows = co_await C::run(request, Json::array());
    co_return Product::fromJsonArray(rows);
}

QCoro::Task<QList<Product>> OdooProductManager::getCategoryProducts(qint64 categoryId, QString search)
{
    Json domain = categoryProductsDomain(categoryId, search);
    if (!search.isEmpty())
        appendSearch(domain, search);
    Json kwargs = searchKwargs(productFields());
    kwargs["limit"] = 0;
    const Json request = C::params("product.template", "search_read", Json::array({domain}), kwargs);
    const Json rows = co_await C::run(request, Json::array());
    co_return Product::fromJsonArray(rows);
}

// Takes the id of a variant (product.product), whereas getProductExtended takes a template id; the
// two are not interchangeable.
QCoro::Task<Product> OdooProductManager::getProduct(qint64 productId)
{
    const Json domain = anyActiveVariant(productId);
    const Json request =
        C::params("product.product", "search_read", Json::array({domain}), searchKwargs(productFields()));
    const Json rows = co_await C::run(request, Json::array());
    const Json *row = C::firstRow(rows);
    if (!row) {
        qCWarning(log()).noquote() << "getProduct: product not found for productId=" + QString::number(productId);
        throw StateError(QStringLiteral("Product with id %1 not found").arg(productId));
    }
    co_return Product::fromJson(*row);
}

// Loads the template first, then fills in attributes, images, options and category one after the
// other. If a step throws, the caller gets the exception and _productExtended keeps its earlier
// value.
QCoro::Task<ProductExtended> OdooProductManager::getProductExtended(qint64 templateId)
{
    QPointer<OdooProductManager> self(this);
    const Json kwargs = templateDetailKwargs();
    const Json request = C::params(
        "product.template", "search_read", Json::array({Json::array({C::condition("id", "=", templateId)})}), kwargs);
    const Json rows = co_await C::run(request, Json::array());
    const Json *first = C::firstRow(rows);
    if (!first) {
        qCWarning(log()).noquote() << "getProductExtended: product template not found for productId=" +
                QString::number(templateId);
        throw StateError(QStringLiteral("Product template with id %1 not found").arg(templateId));
    }
    const Json row = *first;
    ProductExtended product = ProductExtended::fromJson(row);

    product.productAttributes.set(co_await _attributesWithValues(product.id));
    product.productImages.set(co_await getProductImages(product.id));

    QList<qint64> optionIds;
    // A missing or non-array field counts as no options, but a non-integer inside the array
    // throws, so a malformed answer does not silently lose an option.
    if (const auto it = row.find("optional_product_ids"); it != row.end() && it->is_array()) {
        for (const Json &id : *it) {
            if (!id.is_number_integer())
                throw AnswerTypeError(QStringLiteral("optional_product_ids holds a non-integer id"));
            optionIds.append(id.get<qint64>());
        }
    }
    // Called even with an empty list, because getProductOptions may add the engraving template on
    // its own.
    product.optionalProductIds.set(co_await getProductOptions(optionIds));

    // Just the first public category is loaded. A product without one gets the same placeholder
    // that a failed category lookup gives.
    if (!product.publicCategIds.isEmpty())
        product.publicCategory.set(
            co_await productCategoryManager().getProductCategory(product.publicCategIds.ids().front()));
    else
        product.publicCategory.set(ProductCategory::placeholder());

    // Published once complete, so observers do not see a half-filled product. If the manager has
    // gone, the caller still receives the result.
    if (self)
        _productExtended.set(product);
    co_return product;
}

QCoro::Task<QList<ProductImage>> OdooProductManager::getProductImages(qint64 templateId)
{
    const Json kwargs = imageKwargs();
    const Json request = C::params("product.image", "search_read",
        Json::array({Json::array({C::condition("product_tmpl_id", "=", templateId)})}), kwargs);
    const Json rows = co_await C::run(request, Json::array());
    co_return ProductImage::fromJsonArray(rows);
}

// optionIds is a copy, so adding the engraving template does not change the caller's list. If that
// id is already there, the "in" condition still returns its row once.
QCoro::Task<QList<ProductExtended>> OdooProductManager::getProductOptions(QList<qint64> optionIds)
{
    const auto &partner = odoo().loggedInPartner().value();
    if (partner && partner->qorbEngraveLogoActive) {
        const int engraveId = firebase().companyEngraveId().value();
        qCInfo(log()) << "Engraving logo active: adding the engraving template" << engraveId;
        optionIds.append(engraveId);
    }
    const Json kwargs = optionKwargs();
    const Json request = C::params("product.template", "search_read",
        Json::array({Json::array({C::condition("id", "in", idList(optionIds))})}), kwargs);
    const Json rows = co_await C::run(request, Json::array());
    QList<ProductExtended> options = ProductExtended::fromJsonArray(rows);
    // Attributes are fetched per option, one request after another, so the time taken grows with
    // the number of options. The list must not change size in this loop, since option refers into
    // it across the await.
    for (ProductExtended &option : options)
        option.productAttributes.set(co_await _attributesWithValues(option.id));
    co_return options;
}

// Collects the chosen attribute value ids and asks the server for the matching variant. If
// attribute 5 has the single value 11 and creates variants, and attribute 6 has 21 and 22, the
// form {"6": "22"} gives the combination [11, 22].
QCoro::Task<ProductExtended> OdooProductManager::getProductFromTemplateConfiguration(
    Json formData, ProductExtended productTemplate)
{
    const QList<ProductAttribute> &attributes = productTemplate.productAttributes.get();
    QList<qint64> attributeIds;
    for (const auto &attribute : attributes)
        attributeIds.append(attribute.id);
    qCDebug(log()).noquote() << "getProductFromTemplateConfiguration template =" << productTemplate.id;
    qCDebug(log()).noquote() << "formData =" << C::logText(formData);
    qCDebug(log()).noquote() << "attribute ids =" << idsText(attributeIds);

    QList<qint64> combination;
    for (const auto &attribute : attributes) {
        // The only value of a line that makes variants is part of every variant's
        // combination, whether or not the form holds it.
        if (attribute.values.size() == 1 && attribute.createVariant != QLatin1String("no_variant")) {
            combination.append(attribute.values.first().id);
            continue;
        }
        for (const auto &value : attribute.values) {
            const std::string idText = std::to_string(value.id);
            bool hit = false;
            // Form keys are ignored and entries are compared as text: "22" selects value 22, the
            // number 22 does not. A form that is not an object selects nothing.
            if (formData.is_object()) {
                for (const auto &[key, entry] : formData.items()) {
                    if (entry.is_string() && entry.get_ref<const std::string &>() == idText) {
                        hit = true;
                        break;
                    }
                }
            }
            // An attribute without a match adds nothing to the combination, and the request is
            // still sent.
            if (hit) {
                qCDebug(log()) << "selected value" << value.id << "of attribute" << attribute.id;
                combination.append(value.id);
            }
        }
    }
    qCDebug(log()).noquote() << "combination =" << idsText(combination);

    Json kwargs = Json::object();
    // Ids follow the order of the template's attributes and values, not that of the form.
    kwargs["combination"] = idList(combination);
    const Json request = C::params(
        "product.template", "get_variant_for_combination", Json::array({Json::array({productTemplate.id})}), kwargs);
    // Only an empty answer means no variant; a failed call reaches the caller as it is.
    const Json reply = co_await C::run(request, std::nullopt);
    qCDebug(log()).noquote() << "get_variant_for_combination reply =" << C::logText(reply);
    const Json *row = C::firstRow(reply);
    // No row is an answer about the chosen combination, so it gets its own error, separate from a
    // failed call.
    if (!row) {
        qCWarning(log()).noquote() << "getProductFromTemplateConfiguration: no variant found for template=" +
                QString::number(productTemplate.id) + " with combination=" + idsText(combination);
        throw StateError(QStringLiteral("No product variant found for the selected configuration"));
    }
    co_return ProductExtended::fromJson(*row);
}
