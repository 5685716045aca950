#pragma once

#include "logic/odoo/base_odoo_manager.h"
#include "model/product_category.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

// Reads the public product categories (product.public.category).
class OdooProductCategoryManager : public BaseOdooManager {
    Q_OBJECT
public:
    OdooProductCategoryManager();

    // The children of parentId, or the top-level categories without one.
    QCoro::Task<QList<ProductCategory>> getProductCategories(int limit = 10,
                                                             std::optional<qint64> parentId = std::nullopt);
    // The placeholder (id -1) when the backend returns no such category.
    QCoro::Task<ProductCategory> getProductCategory(qint64 id);
};
