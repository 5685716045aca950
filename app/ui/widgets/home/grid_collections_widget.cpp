/*
 * Shows product categories as a titled grid of square picture tiles. The categories come from an
 * observable source, either passed in or created and filled here, and each new value makes _show()
 * rebuild the tiles. The title is always fitted before the tiles are placed, because its height
 * sets where the grid starts. The widget then fixes its own height from its width, and a resize
 * repeats the fitting and placing.
 */
#include "ui/widgets/home/grid_collections_widget.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/odoo/odoo_product_category_manager.h"
#include "logic/service_registry.h"
#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPadding = 20;
constexpr int kGap = 20;
constexpr int kTitleGap = 20;

// Takes a guarded pointer because the widget may be destroyed while the request is pending. The
// target belongs to that widget, so it may only be touched while the owner is alive.
QCoro::Task<void> loadCategories(QPointer<QObject> owner, CategoryListSource *target, std::optional<qint64> parentId)
{
    QList<ProductCategory> categories;
    try {
        categories = co_await productCategoryManager().getProductCategories(10, parentId);
    } catch (...) {
        // The section simply stays empty.
    }
    if (owner)
        target->set(std::move(categories));
}

} // namespace

// The picture is read from _category, since the parameter has already been moved from; this needs
// _category to be declared before _image.
CategoryTile::CategoryTile(ProductCategory category, QWidget *parent)
    : QAbstractButton(parent), _category(std::move(category)), _image(ImageUtils::getImageOrGeneric(_category.image256))
{
    setObjectName(QStringLiteral("categoryTile_%1").arg(_category.id));
    setText(_category.name);
    setAccessibleName(_category.name);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { PageLinks::openCategory(this, _category); });
}

void CategoryTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    ViewKit::paintCoverPicture(p, box, _image);
    // Runs from the bottom edge up to mid-height, where it reaches full transparency. The upper
    // half stays clear, while the white name at the bottom gets a dark ground.
    QLinearGradient shade(0, box.bottom(), 0, box.center().y());
    shade.setColorAt(0, QColor(0, 0, 0, 204));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(box, shade);
    if (isDown() || underMouse())
        p.fillRect(box, QColor(255, 255, 255, isDown() ? 50 : 25));
    const QFont font = AppTheme::font(16, QFont::Bold);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRectF textBox = box.adjusted(10, 10, -10, -10);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, _category.name);
}

ProductCategoryHorizontalListCardWidget::ProductCategoryHorizontalListCardWidget(QString title,
                                                                                 CategoryListSource *categories,
                                                                                 std::optional<qint64> parentId,
                                                                                 QWidget *parent)
    : QWidget(parent), _titleText(std::move(title)), _source(categories), _title(new QLabel(this))
{
    setObjectName(QStringLiteral("gridCollections"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _title->setObjectName(QStringLiteral("gridCollectionsTitle"));
    QPalette pal = _title->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    _title->setPalette(pal);
    _title->setWordWrap(true);
    // Without a given source the widget owns one and loads it; parentId matters only in this case.
    if (!_source) {
        _ownSource = std::make_unique<CategoryListSource>();
        _source = _ownSource.get();
        qorb::runDetached(loadCategories(QPointer<QObject>(this), _source, parentId), QStringLiteral("categories"));
    }
    // Listens first and then shows the current value, so a value that is already there appears
    // too. The same _show() handles both, and an unset value gives no tiles.
    _subscription = _source->listen([this](const auto &value) { _show(value); });
    _show(_source->value());
}

int ProductCategoryHorizontalListCardWidget::columnsFor(double availableWidth)
{
    // Each column needs 150 pixels plus a gap, and the last gap is not needed, hence the added
    // kGap. 360 gives 380 / 170, so 2 columns; 700 gives 4. Very narrow widths still get one.
    return std::max(1, int(std::floor((availableWidth + kGap) / 170.0)));
}

void ProductCategoryHorizontalListCardWidget::_show(const std::optional<QList<ProductCategory>> &categories)
{
    for (QWidget *tile : std::as_const(_tiles))
        disposeWidget(tile);
    _tiles.clear();
    if (categories) {
        for (const ProductCategory &category : *categories) {
            auto *tile = new CategoryTile(category, this);
            // Children added to a parent that is already visible stay hidden until shown.
            tile->show();
            _tiles.append(tile);
        }
    }
    _title->setVisible(hasContent());
    _fitTitle();
    _layoutTiles();
    updateGeometry();
}

void ProductCategoryHorizontalListCardWidget::_fitTitle()
{
    const double available = width() - 2 * kPadding;
    const int lines = titleLinesFor(available);
    // Bold 18, shrinking down to 14, then cut.
    for (int size = 18; size >= 14; --size) {
        const QFont font = AppTheme::font(size, QFont::Bold);
        const QFontMetrics metrics(font);
        // Measures the wrapped text in a box of the available width; the width is kept at 1 or
        // more, as it can be negative before the first layout.
        const QRect needed = metrics.boundingRect(QRect(0, 0, std::max(1, int(available)), 1000),
                                                  Qt::TextWordWrap, _titleText);
        // Takes the first size whose wrapped height fits the allowed lines. Size 14 is accepted in
        // any case, so a font and a height are set on every run.
        if (needed.height() <= lines * metrics.lineSpacing() || size == 14) {
            _title->setFont(font);
            // One line is elided at the end, while more lines are wrapped by the label and limited
            // to the height of two.
            _title->setFixedHeight(lines == 1 ? metrics.height() : std::min(needed.height(), 2 * metrics.lineSpacing()));
            _title->setText(lines == 1 ? metrics.elidedText(_titleText, Qt::ElideRight, std::max(1, int(available)))
                                       : _titleText);
            break;
        }
    }
}

int ProductCategoryHorizontalListCardWidget::heightForWidth(int width) const
{
    if (!hasContent())
        return 0;
    const double available = width - 2 * kPadding;
    const int columns = columnsFor(available);
    const double cell = (available - (columns - 1) * kGap) / columns;
    // Rounds up: 10 tiles in 4 columns give 13 / 4, so 3 rows.
    const int rows = int((_tiles.size() + columns - 1) / columns);
    // A width of 740 leaves 700, so 4 columns of 160. With a 22 high title and 3 rows the sum is
    // 40 + 22 + 20 + 480 + 40 = 602.
    return int(2 * kPadding + _title->height() + kTitleGap + rows * cell + (rows - 1) * kGap);
}

QSize ProductCategoryHorizontalListCardWidget::sizeHint() const
{
    // Assumes at least 400, so the hint is usable before the widget has been given a real width.
    const int w = std::max(width(), 400);
    return {w, heightForWidth(w)};
}

void ProductCategoryHorizontalListCardWidget::_layoutTiles()
{
    if (!hasContent()) {
        // An empty section collapses and takes no height in the page.
        setFixedHeight(0);
        return;
    }
    const double available = width() - 2 * kPadding;
    const int columns = columnsFor(available);
    const double cell = std::max(1.0, (available - (columns - 1) * kGap) / columns);
    _title->setGeometry(kPadding, kPadding, int(available), _title->height());
    const int top = kPadding + _title->height() + kTitleGap;
    for (int i = 0; i < _tiles.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        // With 160 pixel cells in 4 columns, tile 5 falls in row 1, column 1, and starts at x = 20
        // + 180 = 200.
        _tiles[i]->setGeometry(int(kPadding + col * (cell + kGap)), int(top + row * (cell + kGap)), int(cell),
                               int(cell));
    }
    // Called from resizeEvent(), this can trigger another resize. The height depends on the width
    // alone, so the second pass finds the same value and it ends there.
    setFixedHeight(heightForWidth(width()));
}

void ProductCategoryHorizontalListCardWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fitTitle();
    _layoutTiles();
}
