#pragma once

#include "model/product.h"
#include "model/product_category.h"

#include <QCoro/QCoroTask>
#include <QVariant>
#include <QWidget>

#include <optional>

class ListHeader;
class LoadFailureView;
class ProductGrid;
class QLabel;
class QStackedLayout;

// Whether a route argument is an integer (numeric text is not).
std::optional<qint64> integerArgument(const QVariant &argument);

// One public category: header picture, subcategories and the searchable grid of its
// products. Opened with a category, or by deep link with the category id as argument.
class CategoryPage : public QWidget {
    Q_OBJECT
public:
    CategoryPage(ProductCategory category, QString tag, QWidget *parent = nullptr);
    // Deep link: the argument must be an integer category id.
    explicit CategoryPage(QVariant deepLinkArgument, QWidget *parent = nullptr);

    std::optional<ProductCategory> category() const { return _category; }
    QString tag() const { return _tag; }
    ListHeader *header() const { return _header; }
    ProductGrid *grid() const { return _grid; }
    LoadFailureView *loadView() const { return _loadView; }
    QLabel *productsHeading() const { return _productsHeading; }
    void getProducts();

    // The parent names shown over the picture: the display name before "/ " + name.
    static QString parentNames(const ProductCategory &category);

private:
    void _init();
    void _showCategory(const ProductCategory &category);
    QCoro::Task<void> _resolveDeepLinkCategory(QVariant argument);
    QCoro::Task<void> _load(quint64 generation, qint64 categoryId, QString search);

    std::optional<ProductCategory> _category;
    QString _tag;
    QStackedLayout *_stack;
    LoadFailureView *_loadView;
    ListHeader *_header = nullptr;
    ProductGrid *_grid = nullptr;
    QLabel *_productsHeading = nullptr;
    quint64 _generation = 0;
};
