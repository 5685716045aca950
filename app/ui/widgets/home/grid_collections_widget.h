#pragma once

#include "model/product_category.h"
#include "platform/observable.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

using CategoryListSource = qorb::Observable<std::optional<QList<ProductCategory>>>;

// One category tile: picture with a dark shade and the name; a click opens the category.
class CategoryTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit CategoryTile(ProductCategory category, QWidget *parent = nullptr);
    const ProductCategory &category() const { return _category; }
    QString heroTag() const { return QStringLiteral("tagCat") + QString::number(_category.id); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProductCategory _category;
    QImage _image;
};

// A titled grid of category tiles. Shows the given list, or loads the children of parentId
// itself; takes no room while there is nothing to show.
class ProductCategoryHorizontalListCardWidget : public QWidget {
    Q_OBJECT
public:
    ProductCategoryHorizontalListCardWidget(QString title, CategoryListSource *categories,
                                            std::optional<qint64> parentId = std::nullopt, QWidget *parent = nullptr);

    QList<CategoryTile *> tiles() const { return _tiles; }
    bool hasContent() const { return !_tiles.isEmpty(); }
    QLabel *titleLabel() const { return _title; }

    static int columnsFor(double availableWidth);
    static int titleLinesFor(double availableWidth) { return availableWidth >= 320 ? 1 : 2; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {1, hasContent() ? heightForWidth(width()) : 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _show(const std::optional<QList<ProductCategory>> &categories);
    void _layoutTiles();
    void _fitTitle();

    QString _titleText;
    CategoryListSource *_source;
    std::unique_ptr<CategoryListSource> _ownSource;
    qorb::Subscription _subscription;
    QLabel *_title;
    QList<CategoryTile *> _tiles;
};

// The form of the grid the home and the category page use.
class GridCollectionsWidget : public ProductCategoryHorizontalListCardWidget {
    Q_OBJECT
public:
    using ProductCategoryHorizontalListCardWidget::ProductCategoryHorizontalListCardWidget;
};
