/*
 * Shows one category, either at once from a ProductCategory or after resolving the id of a deep
 * link. Both constructors run _init(), which puts a load view into a stacked layout;
 * _showCategory() then adds the real page, makes it current and starts the first product load. A
 * search change calls getProducts() again, and _generation lets only the newest request touch the
 * grid. The coroutines run detached, so they hold a QPointer to the page and check it after a
 * co_await before they use any member.
 */
#include "ui/pages/catalogue/category_page.h"

#include "logic/activity_tracker.h"
#include "logic/odoo/odoo_product_category_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/service_registry.h"
#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/pages/catalogue/load_failure_view.h"
#include "ui/pages/catalogue/product_grid.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/home/grid_collections_widget.h"
#include "ui/widgets/paged_list/list_header.h"

#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcCategoryPage, "qorb.ui.category")

namespace {

// Header heights in pixels. Their difference, 134, is the scroll distance over which the header
// collapses.
constexpr int kExpanded = 200;
constexpr int kCollapsed = 66;

// The header's backdrop: the category's picture under a white gradient, with the
// parent names fading out as the header collapses.
class CategoryBanner : public QWidget {
public:
    CategoryBanner(const ProductCategory &category, QWidget *parent = nullptr)
        : QWidget(parent), _image(ImageUtils::getImageOrGeneric(category.image512)),
          _parents(CategoryPage::parentNames(category))
    {
        setObjectName(QStringLiteral("categoryBanner"));
        setAccessibleName(_parents.isEmpty() ? category.name : _parents + QStringLiteral(" / ") + category.name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = rect();
        if (!_image.isNull()) {
            // Scales the picture to cover the whole box and centres it; the overflow is clipped by
            // the widget. A 512 x 512 picture in an 800 x 200 box becomes 800 x 800 and is drawn
            // from y = -300.
            const QSizeF s = QSizeF(_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(),
                               s.height()),
                        _image);
        }
        // The veil runs from solid white at the top left to about 10% white at the bottom right.
        QLinearGradient veil(box.topLeft(), box.bottomRight());
        veil.setColorAt(0, QColor(255, 255, 255, 255));
        veil.setColorAt(1, QColor(255, 255, 255, 26));
        p.fillRect(box, veil);
        // Fraction of the collapse still to go, used as the text's opacity: 1 at a height of 200,
        // 0.5 at 133 and 0 at 66, where the names are no longer drawn.
        const qreal shown = (height() - kCollapsed) / qreal(kExpanded - kCollapsed);
        if (!_parents.isEmpty() && shown > 0) {
            p.setOpacity(std::min<qreal>(1, shown));
            p.setPen(Qt::black);
            p.setFont(AppTheme::font(20));
            p.drawText(QRectF(20, 20, width() - 40, 40), Qt::AlignCenter, _parents);
        }
    }

private:
    QImage _image;
    QString _parents;
};

// Rebuilds the link's action as JSON text for the error event. Id 7 gives
// {"type":"internal","view":"product_category","params":{"id":7}}; without an id the params object
// is left out.
QString deepLinkAction(std::optional<qint64> id)
{
    QString json = QStringLiteral(R"({"type":"internal","view":"product_category")");
    if (id)
        json += QStringLiteral(R"(,"params":{"id":)") + QString::number(*id) + QStringLiteral("}");
    return json + QStringLiteral("}");
}

void reportDeepLinkError(std::optional<qint64> id, const QString &error)
{
    activityTracker().trackEvent(QStringLiteral("home_banner_action_error"),
                                 Json{{"action_json", deepLinkAction(id).toStdString()}, {"error", error.toStdString()}});
}

} // namespace

// Decides by the stored type alone, so the text "12" gives nothing, and neither does a ULongLong.
// idFromRouteArgument() accepts both, so the two are not interchangeable.
std::optional<qint64> integerArgument(const QVariant &argument)
{
    switch (argument.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        return argument.toLongLong();
    default:
        return std::nullopt;
    }
}

CategoryPage::CategoryPage(ProductCategory category, QString tag, QWidget *parent)
    : QWidget(parent), _tag(std::move(tag))
{
    _init();
    _showCategory(category);
}

CategoryPage::CategoryPage(QVariant deepLinkArgument, QWidget *parent)
    : QWidget(parent), _tag(QStringLiteral("category_deep_link"))
{
    _init();
    // The zero timer waits for the event loop, so resolving starts after construction has
    // finished. With the page as context object, the call is dropped if the page is destroyed
    // first.
    QTimer::singleShot(0, this, [this, argument = std::move(deepLinkArgument)] {
        qorb::runDetached(_resolveDeepLinkCategory(argument), QStringLiteral("category deep link"));
    });
}

void CategoryPage::_init()
{
    setObjectName(QStringLiteral("categoryPage"));
    activityTracker().trackScreenView(QStringLiteral("CategoryPage"), QStringLiteral("product_category"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    _stack = new QStackedLayout(this);
    _loadView = new LoadFailureView(this);
    // The first widget added to a stacked layout becomes current, so the load view shows until
    // _showCategory() switches away from it.
    _stack->addWidget(_loadView);
}

// For the display name "Photo / Albums" and the name "Albums", "/ Albums" is found at index 6, and
// the text before it is trimmed to "Photo". A display name that is empty or equal to the name
// gives no parents; one without the separator and name is returned whole.
QString CategoryPage::parentNames(const ProductCategory &category)
{
    if (category.displayName.isEmpty() || category.displayName == category.name)
        return {};
    const int at = category.displayName.indexOf(QStringLiteral("/ ") + category.name);
    return at < 0 ? category.displayName : category.displayName.left(at).trimmed();
}

// Sets _category and builds the header, heading and grid before the closing getProducts() call,
// which uses all of them.
void CategoryPage::_showCategory(const ProductCategory &category)
{
    _category = category;
    auto *page = new QWidget(this);
    _header = new ListHeader(category.name, qorb::tr(QStringLiteral("Search by Product Name or Code")),
                             QStringLiteral("products"), true, page);
    _header->setCentredTitle(30, 40, kCollapsed);
    _header->setBackdrop(new CategoryBanner(category));
    _header->setBarHeight(kExpanded);
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(10);
    // The header gives up what the content scrolls by, down to its collapsed height; the
    // spacer takes it back so the scroll range stays the same.
    auto *taken = new QWidget(content);
    taken->setFixedHeight(0);
    column->addWidget(taken);
    // Scrolled to 50, the bar is 150 high and the spacer 50; from 134 on they stay at 66 and 134.
    // The two heights must keep adding up to kExpanded, or the content would jump while scrolling.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, taken, column](int value) {
        const int collapse = std::clamp(value, 0, kExpanded - kCollapsed);
        _header->setBarHeight(kExpanded - collapse);
        taken->setFixedHeight(collapse);
        // Applies the new spacer height at once instead of with a later layout event, so the
        // content moves together with the header.
        column->activate();
    });
    column->addWidget(new GridCollectionsWidget(qorb::tr(QStringLiteral("Subcategories")), nullptr, category.id, content));
    _productsHeading = new QLabel(qorb::tr(QStringLiteral("Products")), content);
    _productsHeading->setObjectName(QStringLiteral("categoryProductsHeading"));
    _productsHeading->setFont(AppTheme::font(18, QFont::Bold));
    _productsHeading->setContentsMargins(20, 0, 20, 0);
    // Stays hidden until a load returns products, so the heading never stands above an empty grid.
    _productsHeading->hide();
    column->addWidget(_productsHeading);
    _grid = new ProductGrid(true, content);
    column->addWidget(_grid);
    column->addStretch(1);
    scroll->setWidget(content);

    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(_header);
    outer->addWidget(scroll, 1);
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    connect(_header, &ListHeader::searchChanged, this, &CategoryPage::getProducts);
    getProducts();
}

void CategoryPage::getProducts()
{
    // Before a deep link is resolved there is no category, and the header and grid used below are
    // still null.
    if (!_category)
        return;
    _grid->showLoading();
    _productsHeading->hide();
    // Raising _generation here makes each load still running outdated, so its late answer is
    // dropped.
    qorb::runDetached(_load(++_generation, _category->id, _header->searchText()), QStringLiteral("category products"));
}

QCoro::Task<void> CategoryPage::_load(quint64 generation, qint64 categoryId, QString search)
{
    QPointer<CategoryPage> self(this);
    try {
        QList<Product> products = co_await productManager().getCategoryProducts(categoryId, search);
        // The pointer is tested first: if the page is gone, reading _generation would touch freed
        // memory. A differing number means that a newer search has taken over the grid.
        if (!self || generation != _generation)
            co_return;
        _grid->showProducts(products);
        _productsHeading->setVisible(!products.isEmpty());
        // A category with nothing to order says so; a search without match stays an empty grid.
        if (products.isEmpty() && search.isEmpty())
            _grid->showMessage(qorb::tr(QStringLiteral("There are no products in this category yet.")));
    } catch (const std::exception &e) {
        if (!self || generation != _generation)
            co_return;
        qCCritical(lcCategoryPage) << "Category products failed:" << e.what();
        _grid->showFailure();
    }
}

QCoro::Task<void> CategoryPage::_resolveDeepLinkCategory(QVariant argument)
{
    QPointer<CategoryPage> self(this);
    const std::optional<qint64> id = integerArgument(argument);
    // Nothing has been awaited yet, so the page still exists and _loadView can be used without
    // checking self.
    if (!id) {
        reportDeepLinkError(std::nullopt, QStringLiteral("Missing or invalid category id argument"));
        _loadView->showFailure(qorb::tr(QStringLiteral("This category could not be opened.")));
        co_return;
    }
    try {
        ProductCategory category = co_await productCategoryManager().getProductCategory(*id);
        if (!self)
            co_return;
        // An id below 1 in the answer counts as not found and gets its own message, apart from a
        // request that throws.
        if (category.id < 1) {
            reportDeepLinkError(id, QStringLiteral("Category not found"));
            _loadView->showFailure(qorb::tr(QStringLiteral("This category could not be found.")));
            co_return;
        }
        _showCategory(category);
    } catch (const std::exception &e) {
        // Reported before the check of self because it uses no member, so the failure is tracked
        // even when the page has been closed meanwhile.
        reportDeepLinkError(id, QString::fromUtf8(e.what()));
        if (self)
            _loadView->showFailure(qorb::tr(QStringLiteral("This category could not be opened.")));
    }
}
