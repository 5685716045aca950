/*
 * Builds a page with a search header above a scrolling product grid, and fills the grid from
 * asynchronous requests. The constructor and the header's searchChanged signal both go through
 * getProducts, which shows the loading state and starts a detached _load under a new generation
 * number. A load may update the grid only while its number still equals _generation, so
 * overlapping requests can finish in any order.
 */
#include "ui/pages/catalogue/products_page.h"

#include "logic/activity_tracker.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/pages/catalogue/product_grid.h"
#include "ui/widgets/paged_list/list_header.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcProductsPage, "qorb.ui.products")

ProductsPage::ProductsPage(QWidget *parent)
    : QWidget(parent),
      _header(new ListHeader(qorb::tr(QStringLiteral("Products")),
                             qorb::tr(QStringLiteral("Search by Product Name or Code")), QStringLiteral("products"),
                             true, this)),
      _grid(new ProductGrid(false))
{
    setObjectName(QStringLiteral("productsPage"));
    _header->setCentredTitle(40, 40, 66);
    activityTracker().trackScreenView(QStringLiteral("ProductsPage"), QStringLiteral("products_list"));
    // Without auto-fill, the white Window colour set below would not be painted for a plain child
    // widget.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 10, 0, 20);
    column->addWidget(_grid);
    column->addStretch(1);
    // The layout must be in place before setWidget, which hands content, and the grid inside it,
    // to the scroll area.
    scroll->setWidget(content);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(_header);
    outer->addWidget(scroll, 1);
    connect(_header, &ListHeader::searchChanged, this, &ProductsPage::getProducts);
    getProducts();
}

void ProductsPage::getProducts()
{
    _grid->showLoading();
    // If load 3 is pending, a new search starts load 4; a late answer to 3 then fails the
    // comparison and is dropped.
    qorb::runDetached(_load(++_generation, _header->searchText()), QStringLiteral("products"));
}

QCoro::Task<void> ProductsPage::_load(quint64 generation, QString search)
{
    // The page can be destroyed during the await, so this pointer is tested before any member,
    // _generation included, is read.
    QPointer<ProductsPage> self(this);
    try {
        QList<Product> products = co_await productManager().getProducts(search);
        if (self && generation == _generation)
            _grid->showProducts(products);
    } catch (const std::exception &e) {
        // A superseded failure ends silently, so it cannot replace a newer search's results.
        if (!self || generation != _generation)
            co_return;
        qCCritical(lcProductsPage) << "Products failed:" << e.what();
        _grid->showFailure();
    }
}
