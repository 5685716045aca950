/*
 * Reads public product categories from Odoo and turns the rows into ProductCategory values. Both
 * queries take the same path: a domain, the shared field list and the live context go into a
 * search_read, and the answer is parsed. They hand over an empty array as the default answer, so a
 * list query can end with no categories and a single lookup with the placeholder.
 */
#include "logic/odoo/odoo_product_category_manager.h"

#include "logic/odoo/odoo_model_call.h"

namespace
{
Json categoryFields()
{
    return Json::array({"id", "name", "image_256", "image_512", "parent_id", "parent_path", "display_name"});
}

using C = OdooModelCall;
} // namespace

OdooProductCategoryManager::OdooProductCategoryManager() : BaseOdooManager("qorb.product_category_manager") { }

QCoro::Task<QList<ProductCategory>> OdooProductCategoryManager::getProductCategories(
    int limit, std::optional<qint64> parentId)
{
    // Odoo matches an unset parent with false, not null, so a missing parentId selects the top
    // level.
    const Json domain = Json::array({C::condition("parent_id", "=", parentId ? Json(*parentId) : Json(false))});
    Json kwargs = Json::object();
    kwargs["fields"] = categoryFields();
    kwargs["context"] = OdooModelCall::liveContext();
    kwargs["limit"] = limit;
    const Json request =
        OdooModelCall::params("product.public.category", "search_read", Json::array({domain}), std::move(kwargs));
    const Json rows = co_await OdooModelCall::run(request, Json::array());
    co_return ProductCategory::fromJsonArray(rows);
}

QCoro::Task<ProductCategory> OdooProductCategoryManager::getProductCategory(qint64 id)
{
    const Json domain = Json::array({C::condition("id", "=", id)});
    Json kwargs = Json::object();
    kwargs["fields"] = categoryFields();
    kwargs["context"] = OdooModelCall::liveContext();
    const Json request =
        OdooModelCall::params("product.public.category", "search_read", Json::array({domain}), std::move(kwargs));
    const Json rows = co_await OdooModelCall::run(request, Json::array());
    const Json *row = C::firstRow(rows);
    // Logged but not thrown, so a product whose category is missing can still be shown.
    if (!row) {
        qCWarning(log()).noquote() << "getProductCategory: category not found for id=" + QString::number(id);
        co_return ProductCategory::placeholder();
    }
    co_return ProductCategory::fromJson(*row);
}
