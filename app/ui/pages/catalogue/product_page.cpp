/*
 * Takes a product, or a deep link's argument, through loading to the finished view. Both
 * constructors run _init, which clears the shared detail, listens to the detail and to the two
 * option code values, and queues _load. Each change of these values ends in _rebuild, which builds
 * a new body from the current values and drops the old one. What has to outlive a body, such as
 * the chosen colour tab and the wizard key, is therefore held by the page itself.
 */
#include "ui/pages/catalogue/product_page.h"

#include "logic/activity_tracker.h"
#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/catalogue/category_page.h"
#include "ui/pages/catalogue/load_failure_view.h"
#include "ui/pages/catalogue/product_attribute_sorting.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTabBar>
#include <QTimer>
#include <QUuid>
#include <QVariantAnimation>

Q_LOGGING_CATEGORY(lcProductPage, "qorb.ui.product")

namespace {

// Puts the action together as text: id 42 gives
// {"type":"internal","view":"product_detail","params":{"id":42}}, and no id leaves "params" out.
QString deepLinkAction(std::optional<qint64> id)
{
    QString json = QStringLiteral(R"({"type":"internal","view":"product_detail")");
    if (id)
        json += QStringLiteral(R"(,"params":{"id":)") + QString::number(*id) + QStringLiteral("}");
    return json + QStringLiteral("}");
}

void reportDeepLinkError(std::optional<qint64> id, const QString &error)
{
    // The callers show the failure view after this report, so an exception from tracking must not
    // leave here.
    try {
        activityTracker().trackEvent(QStringLiteral("home_banner_action_error"),
                                     Json{{"action_json", deepLinkAction(id).toStdString()}, {"error", error.toStdString()}});
    } catch (const std::exception &e) {
        qCWarning(lcProductPage) << "Tracking failed:" << e.what();
    }
}

} // namespace

ProductPage::ProductPage(Product product, QString tag, QWidget *parent)
    : QWidget(parent), _product(std::move(product)), _tag(std::move(tag))
{
    _init();
}

ProductPage::ProductPage(QVariant deepLinkArgument, QWidget *parent)
    : QWidget(parent), _tag(QStringLiteral("product_deep_link")), _deepLink(true), _argument(std::move(deepLinkArgument))
{
    _init();
}

ProductPage::~ProductPage() = default;

void ProductPage::_init()
{
    setObjectName(QStringLiteral("product-detail-screen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    _wizardKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _lookup = std::make_unique<ProductDetailLookup>(
        [](qint64 id) { return productManager().getProductExtended(id); });
    // The detail is shared through the manager and may still hold another product's; cleared, the
    // first _rebuild shows a spinner instead.
    productManager().productExtended().set(std::nullopt);

    // Arrows and scroll hint pulse between 0.8 and 1.0 of their size, 600 ms each way.
    _pulse = new QVariantAnimation(this);
    _pulse->setDuration(1200);
    _pulse->setKeyValueAt(0, 0.8);
    _pulse->setKeyValueAt(0.5, 1.0);
    _pulse->setKeyValueAt(1, 0.8);
    _pulse->setEasingCurve(QEasingCurve::InOutQuad);
    _pulse->setLoopCount(-1);
    _pulse->start();

    _stack = new QStackedLayout(this);
    _loadView = new LoadFailureView(this);
    _stack->addWidget(_loadView);

    // Listening may start before anything is loaded, because _rebuild returns at once while
    // _current is empty.
    _subscriptions.push_back(productManager().productExtended().listen([this](const auto &) { _rebuild(); }));
    _subscriptions.push_back(firebase().productOptionsAttributes().listen([this](const auto &) { _rebuild(); }));
    _subscriptions.push_back(firebase().productOptionsColors().listen([this](const auto &) { _rebuild(); }));

    // Runs from the event loop once the constructor has returned; with the page as context, the
    // call is dropped if the page is deleted first.
    QTimer::singleShot(0, this, [this] { qorb::runDetached(_load(), QStringLiteral("product page")); });
    try {
        activityTracker().trackScreenView(QStringLiteral("ProductPage"), QStringLiteral("product_detail"));
    } catch (const std::exception &e) {
        qCWarning(lcProductPage) << "Tracking failed:" << e.what();
    }
}

void ProductPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds when the width crosses the breakpoint, as from 839 to 840, but not from 900 to
    // 1000.
    if (_current && (width() >= kWideBreakpoint) != _wide)
        _rebuild();
}

void ProductPage::_fail(const QString &message)
{
    // All these pointers lead into the body and must be cleared with it. An empty _body together
    // with the failed load view also keeps _rebuild from covering the failure when a listened
    // value changes later.
    if (_body) {
        _stack->removeWidget(_body);
        _body->deleteLater();
        _body = nullptr;
        _launch = nullptr;
        _gallery = nullptr;
        _colorTabs = nullptr;
        _pageScroll = nullptr;
        _compactHeader = nullptr;
        _leftArrowView = _rightArrowView = _scrollHintView = nullptr;
    }
    _stack->setCurrentWidget(_loadView);
    _loadView->showFailure(message);
}

QCoro::Task<void> ProductPage::_load()
{
    // The page can be deleted while the coroutine waits, so self is checked after the wait before
    // members are used.
    QPointer<ProductPage> self(this);
    if (_deepLink) {
        co_await _resolveDeepLinkProduct();
        co_return;
    }
    _current = _product;
    if (!_current)
        co_return;
    // Shows the name and picture already at hand while the detail is still loading.
    _rebuild();
    try {
        co_await _getProduct(*_current);
        if (self)
            _trackViewItem(*_current);
    } catch (const std::exception &e) {
        qCWarning(lcProductPage) << "Product detail failed:" << e.what();
        if (self)
            _fail(qorb::tr(QStringLiteral("This product could not be loaded.")));
    }
}

QCoro::Task<void> ProductPage::_getProduct(Product product)
{
    QPointer<ProductPage> self(this);
    ProductExtended detail = co_await _lookup->loadTemplate(product.id);
    if (!self)
        co_return;
    _updateArrows();
    // Set after _updateArrows, which writes the same flag from the scroll range when there is a
    // gallery.
    if (detail.productImages.isAssigned() && detail.productImages.get().size() > 1)
        _rightArrow = true;
}

QCoro::Task<void> ProductPage::_resolveDeepLinkProduct()
{
    QPointer<ProductPage> self(this);
    const std::optional<qint64> id = integerArgument(_argument);
    if (!id) {
        reportDeepLinkError(std::nullopt, QStringLiteral("Missing or invalid product id argument"));
        _fail(qorb::tr(QStringLiteral("This product could not be opened.")));
        co_return;
    }
    try {
        ProductExtended detail = co_await _lookup->loadTemplate(*id);
        if (!self)
            co_return;
        // Copies the detail's basic fields into a plain Product, so that from here on the page
        // works as if it had been opened from a grid.
        Product product;
        product.id = detail.id;
        product.defaultCode = detail.defaultCode;
        product.name = detail.name;
        product.image256 = detail.image256;
        product.image512 = detail.image512;
        _current = product;
        _rebuild();
        co_await _getProduct(product);
        if (!self)
            co_return;
        _trackViewItem(product);
    } catch (const std::exception &e) {
        reportDeepLinkError(id, QString::fromUtf8(e.what()));
        if (self)
            _fail(qorb::tr(QStringLiteral("This product could not be found.")));
    }
}

void ProductPage::_trackViewItem(const Product &product)
{
    activityTracker().trackEvent(QStringLiteral("view_item"), Json{{"item_id", std::to_string(product.id)},
                                                                   {"item_name", product.name.toStdString()}});
}

void ProductPage::_updateArrows()
{
    // Without a gallery the arrow flags stay as they are. With a range of 0 to 800, offset 0 gives
    // only the right arrow, 400 both and 800 only the left; a range of 0 gives none.
    if (_gallery) {
        const QScrollBar *bar = _gallery->horizontalScrollBar();
        _leftArrow = bar->value() > 0;
        _rightArrow = bar->value() < bar->maximum();
    }
    if (_pageScroll)
        _scrollHint = _pageScroll->verticalScrollBar()->value() == 0;
    _slideGlyph(_leftArrowView, _leftArrow);
    _slideGlyph(_rightArrowView, _rightArrow);
    _slideGlyph(_scrollHintView, _scrollHint);
}

void ProductPage::updateColorTabs(const QList<ProductAttribute> &colors, qint64 productId)
{
    QList<qint64> ids;
    for (const ProductAttribute &a : colors)
        ids.append(a.id);
    if (ids.isEmpty()) {
        _colorTabKey.reset();
        _selectedColorTab = 0;
        return;
    }
    // The key is the product id and the attribute ids in order. The same key keeps the chosen tab
    // and the serial, so a rebuild does not throw the user back to the first tab; ids 4, 7
    // followed by 7, 4 count as a new set.
    if (_colorTabKey && _colorTabKey->first == productId && _colorTabKey->second == ids)
        return;
    _colorTabKey = std::make_pair(productId, ids);
    _selectedColorTab = 0;
    ++_colorTabSerial;
}

void ProductPage::_launchOrderWizard()
{
    const auto &detail = productManager().productExtended().value();
    // Passes the key made in _init, so each launch from this page hands over the same one.
    if (detail)
        PageLinks::openOrderWizard(this, *detail, _wizardKey);
}

void ProductPage::_rebuild()
{
    // Nothing to show yet, or a failure is on display.
    if (!_current || (_loadView->isFailed() && !_body))
        return;
    const std::optional<ProductExtended> &detail = productManager().productExtended().value();
    const QString optionCodes = firebase().productOptionsAttributes().value();
    const QString colorCodes = firebase().productOptionsColors().value();
    qCDebug(lcProductPage).noquote() << "productOptionsAttributes str = " + optionCodes + " list = "
                                            + optionCodes.split(QLatin1Char(',')).join(QLatin1Char('|'));
    qCDebug(lcProductPage).noquote() << "productOptionsColorAttributes str = " + colorCodes + " list = "
                                            + colorCodes.split(QLatin1Char(',')).join(QLatin1Char('|'));
    SortedAttributes sorted;
    if (detail && detail->productAttributes.isAssigned())
        sorted = sortAttributes(detail->productAttributes.get(), optionCodes, colorCodes);
    updateColorTabs(sorted.colors, _current->id);

    // Read before _gallery is cleared below; the old gallery is still alive here.
    const int galleryOffset = _gallery ? _gallery->horizontalScrollBar()->value() : 0;
    _wide = width() >= kWideBreakpoint;
    QWidget *old = _body;
    // The builders set just the pointers their layout has, so these are cleared first; going from
    // compact to wide would otherwise leave _pageScroll on the old body. _launch is set by both
    // builders.
    _gallery = nullptr;
    _colorTabs = nullptr;
    _pageScroll = nullptr;
    _compactHeader = nullptr;
    _leftArrowView = _rightArrowView = _scrollHintView = nullptr;
    _body = _wide ? _buildWide(detail, sorted.options, sorted.colors) : _buildCompact(detail, sorted.options, sorted.colors);
    // The new body is shown before the old one leaves the stack, so the load view does not come up
    // in between. The old one is deleted later, from the event loop.
    _stack->addWidget(_body);
    _stack->setCurrentWidget(_body);
    if (old) {
        _stack->removeWidget(old);
        old->deleteLater();
    }
    if (_gallery) {
        connect(_gallery->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { _updateArrows(); });
        // The scroll range is known only once the layout has run, so the arrows follow the range
        // as well as the offset.
        connect(_gallery->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _updateArrows(); });
        _gallery->horizontalScrollBar()->setValue(galleryOffset);
    }
    if (_pageScroll) {
        connect(_pageScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _updateArrows(); });
        connect(_pageScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _updateArrows(); });
    }
    _updateArrows();
}
