#pragma once

#include "logic/odoo/odoo_product_manager.h"
#include "model/product.h"
#include "model/product_extended.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QVariant>
#include <QWidget>

#include <optional>

class LoadFailureView;
class QLabel;
class QPushButton;
class QVariantAnimation;
class QScrollArea;
class QStackedLayout;
class QTabBar;

// One product template: pictures, category, description, options and colours, and
// "Start customization", which opens the order wizard once the detail has arrived.
class ProductPage : public QWidget {
    Q_OBJECT
public:
    // From a grid: the tapped product and its hero tag.
    ProductPage(Product product, QString tag, QWidget *parent = nullptr);
    // Deep link: the route argument must be an integer template id.
    explicit ProductPage(QVariant deepLinkArgument, QWidget *parent = nullptr);
    ~ProductPage() override;

    static constexpr int kWideBreakpoint = 840;
    // Glyph sizes of the gallery arrows and the scroll hint at the height of their pulse.
    static constexpr int kArrowSize = 30;
    static constexpr int kScrollHintSize = 25;

    std::optional<Product> currentProduct() const { return _current; }
    QString heroTag() const { return _tag; }
    bool isWide() const { return _wide; }
    QPushButton *launchButton() const { return _launch; }
    LoadFailureView *loadView() const { return _loadView; }
    QScrollArea *gallery() const { return _gallery; }
    QTabBar *colorTabs() const { return _colorTabs; }
    // Gallery arrows and scroll hint.
    bool leftArrow() const { return _leftArrow; }
    bool rightArrow() const { return _rightArrow; }
    bool scrollHint() const { return _scrollHint; }
    // The compact layout's glyphs behind those flags (none in the wide layout).
    QLabel *rightArrowView() const { return _rightArrowView; }
    QLabel *scrollHintView() const { return _scrollHintView; }
    QScrollArea *pageScroll() const { return _pageScroll; }
    // Scales the arrows and the scroll hint (0.8 to 1.0 and back, 600 ms each way).
    QVariantAnimation *pulse() const { return _pulse; }
    // The compact layout's entrances by the object name of what comes in: the name
    // ("productName"), "productDescriptionHeading", "productDescription" and
    // "productOptionsHeading". Each runs once per page, from the first compact layout
    // that shows its view; none before.
    QVariantAnimation *entrance(const QString &objectName) const { return _entrances.value(objectName); }
    // The compact layout's collapsing header (none in the wide layout).
    QWidget *compactHeader() const { return _compactHeader; }
    // Changes each time a new colour tab set is made (kept across rebuilds of the same one).
    int colorTabSerial() const { return _colorTabSerial; }
    int selectedColorTab() const { return _selectedColorTab; }

    // Keeps, replaces or drops the colour tabs for these attributes of this product.
    void updateColorTabs(const QList<ProductAttribute> &colors, qint64 productId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _init();
    void _rebuild();
    QCoro::Task<void> _load();
    QCoro::Task<void> _getProduct(Product product);
    QCoro::Task<void> _resolveDeepLinkProduct();
    void _updateArrows();
    void _launchOrderWizard();
    void _trackViewItem(const Product &product);
    void _fail(const QString &message);

    // Views (product_page_views.cpp).
    QWidget *_buildWide(const std::optional<ProductExtended> &detail, const QList<ProductAttribute> &options,
                        const QList<ProductAttribute> &colors);
    QWidget *_buildCompact(const std::optional<ProductExtended> &detail, const QList<ProductAttribute> &options,
                           const QList<ProductAttribute> &colors);
    QWidget *_buildGallery(const std::optional<ProductExtended> &detail, int pictureWidth, int pictureHeight,
                           bool cover);
    QWidget *_buildOptionsGrid(const QList<ProductAttribute> &options, int cardWidth, int cardHeight);
    QWidget *_buildColorsSection(const QList<ProductAttribute> &colors, bool wide);
    QWidget *_buildDetailTexts(const std::optional<ProductExtended> &detail, const QList<ProductAttribute> &options,
                               const QList<ProductAttribute> &colors, bool wide);
    QPushButton *_buildLaunchButton(bool enabled);
    QWidget *_withArrows(QWidget *pictures);
    QLabel *_pulsingGlyph(char32_t glyph, const QString &fallback, QWidget *parent, int size = kArrowSize);
    // Slides a glyph in or out of its place over 300 ms.
    static void _slideGlyph(QLabel *glyph, bool shown);
    // The page's entrance for a view of this name, started on first use; rebuilds join it.
    QVariantAnimation *_entrance(const QString &objectName, int ms);

    std::optional<Product> _product;
    QString _tag;
    bool _deepLink = false;
    QVariant _argument;
    std::unique_ptr<ProductDetailLookup> _lookup;
    std::optional<Product> _current;
    QString _wizardKey;
    bool _wide = true;
    bool _leftArrow = false;
    bool _rightArrow = false;
    bool _scrollHint = false;

    std::optional<std::pair<qint64, QList<qint64>>> _colorTabKey;
    int _colorTabSerial = 0;
    int _selectedColorTab = 0;

    QStackedLayout *_stack = nullptr;
    LoadFailureView *_loadView = nullptr;
    QWidget *_body = nullptr;
    QPushButton *_launch = nullptr;
    QScrollArea *_gallery = nullptr;
    QTabBar *_colorTabs = nullptr;
    QScrollArea *_pageScroll = nullptr;
    QWidget *_compactHeader = nullptr;
    QLabel *_leftArrowView = nullptr;
    QLabel *_rightArrowView = nullptr;
    QLabel *_scrollHintView = nullptr;
    QVariantAnimation *_pulse = nullptr;
    QHash<QString, QVariantAnimation *> _entrances;
    std::vector<qorb::Subscription> _subscriptions;
};
