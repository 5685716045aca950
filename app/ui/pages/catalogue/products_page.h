#pragma once

#include "model/product.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class ListHeader;
class ProductGrid;
class QScrollArea;

// "Products": every published cover product as a searchable grid.
class ProductsPage : public QWidget {
    Q_OBJECT
public:
    explicit ProductsPage(QWidget *parent = nullptr);

    ListHeader *header() const { return _header; }
    ProductGrid *grid() const { return _grid; }
    // Starts a new request for the search in force; older answers are dropped.
    void getProducts();

private:
    QCoro::Task<void> _load(quint64 generation, QString search);

    ListHeader *_header;
    ProductGrid *_grid;
    quint64 _generation = 0;
};
