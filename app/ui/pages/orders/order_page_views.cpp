/*
 * Turns one order into a finished widget tree, either a narrow scrolling column under a collapsing
 * header or a wide two-column view. The constructor takes the shown order, its cover line and the
 * other lines, while the given order, the returns, the linked repairs and the loading flag are
 * read from the page as the parts are built. The part builders return parentless widgets that the
 * caller's layout adopts, or nullptr where a part is to be left out. Sizes are worked out once
 * from the window width, so new data or a new width needs another build. Clicks go back to the
 * page or open another page through PageLinks.
 */
#include "ui/pages/orders/order_page_views.h"

#include "logic/odoo/order_status.h"
#include "logic/utils/image_utils.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/orders/order_action_cells.h"
#include "ui/pages/orders/order_page.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/home/large_banner_painter.h"
#include "ui/widgets/lottie_view.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/timeline/order_timeline_widget.h"
#include "ui/widgets/view_kit.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace ViewKit;

namespace {

// Both layouts scroll through this helper, so the scrolling part is announced under the same name
// in either one.
QScrollArea *namedScroller(QWidget *content)
{
    QScrollArea *area = scroller(content);
    area->setAccessibleName(qorb::tr(QStringLiteral("Order details")));
    return area;
}

// The header can give up 250 - 67 = 183 pixels. The scroll handler in buildCompactBody clamps to
// that difference, so both heights can be changed here alone.
constexpr int kHeaderExpanded = 250;
constexpr int kHeaderCollapsed = 67;
const QColor kDark(0x30, 0x30, 0x30);

// Keeps its one content widget at full expanded height and its own width, clipping it.
class CollapsingHeader : public QWidget {
public:
    using QWidget::QWidget;
    // Null until buildCompactBody assigns it, so the resize handler has to check it. The widget
    // sits in no layout and gets its geometry from that handler.
    QWidget *content = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The height is the constant and not height(): a header shrunk to 67 still holds content
        // 250 tall, which is cut off at the bottom instead of being squeezed.
        if (content)
            content->setGeometry(0, 0, width(), kHeaderExpanded);
    }
};
const QColor kLightGrey(0xF0, 0xF0, 0xF0);

// The colour box: a network picture under a white strip with the title over the value.
QWidget *colorBox(const QString &value, const QString &imageUrl, const std::optional<QString> &title, int width)
{
    // Geometry is set by hand because the strip overlaps the picture, which a box layout would not
    // allow. The strip is created after the image and so is stacked above it.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("colorBox"));
    box->setFixedSize(width, 180);
    auto *image = new NetworkImage(box);
    image->setFit(NetworkImage::Fit::cover);
    image->setGeometry(0, 0, width, 180);
    // With an empty address no picture is requested, and the box keeps its full size with the
    // strip and value.
    if (!imageUrl.isEmpty())
        image->setUrl(imageUrl);
    auto *strip = filled(QColor(255, 255, 255, 200), new QWidget(box));
    strip->setGeometry(0, 0, width, 56);
    auto *layout = column(strip, 6, 0);
    // No title leaves the value alone in the strip. A title that is present but empty still adds
    // its label, so the two cases differ.
    if (title)
        layout->addWidget(text(*title, 11, QFont::Normal, QColor(0x42, 0x42, 0x42)));
    auto *valueLabel = new FitLabel(value, strip);
    valueLabel->setFit(1, 10, 15);
    valueLabel->setWeight(QFont::Bold);
    layout->addWidget(valueLabel);
    box->setAccessibleName(title ? captioned(*title, value) : value);
    return box;
}

} // namespace

// The window width is sampled here and the proportional sizes derive from it, so widgets already
// built don't follow a later resize. The refused flag is kept just to be handed to the action
// cells.
OrderPageViews::OrderPageViews(OrderPage *page, const SaleOrderExtended &shown,
                               const std::optional<SaleOrderLineExtended> &cover,
                               const std::optional<QList<SaleOrderLineExtended>> &others, bool refused)
    : _page(page), _shown(shown), _cover(cover), _others(others), _refused(refused),
      _windowWidth(int(Breakpoints::widthOf(page)))
{
}

QString OrderPageViews::cpoText(const QString &cpo)
{
    return cpo.isEmpty() ? qorb::tr(QStringLiteral("(Not specified)")) : cpo;
}

QString OrderPageViews::referenceText(const QString &value)
{
    return cpoText(value);
}

// Writes a quantity so that a whole number still shows a decimal: 2 gives "2" and then "2.0",
// while 2.5 stays "2.5". Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads
// "0.3".
QString OrderPageViews::quantityText(double quantity)
{
    QString out = QString::number(quantity, 'g', 15);
    // An exponent form is left alone, since a suffix would spoil it: 1e15 comes out as "1e+15",
    // not "1e+15.0".
    if (!out.contains(QLatin1Char('.')) && !out.contains(QLatin1Char('e')))
        out += QStringLiteral(".0");
    return out;
}

// Reads a text from an attribute entry without throwing. A non-object entry, a missing key and a
// value of another type all give an empty string; a numeric value such as 12 is not converted to
// text.
QString OrderPageViews::entryText(const Json &entry, const char *key)
{
    if (!entry.is_object())
        return {};
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// The choice depends on whether the page was given an order, not on whether the text is empty. A
// given order with an empty serial number therefore yields the empty text even when the shown
// order has one.
QString OrderPageViews::_given(const QString &given, const QString &shown) const
{
    return _page->givenOrder() ? given : shown;
}

QWidget *OrderPageViews::_heading(const QString &value, bool onDark)
{
    auto *label = text(value, 17, QFont::Bold, onDark ? Qt::white : AppTheme::tokens().text);
    label->setContentsMargins(0, 12, 0, 6);
    return label;
}

// Stands in for a part whose data is not there yet. The minimum height reserves room, and the dark
// variant paints its own background to match the cover panel.
QWidget *OrderPageViews::_spinner(int height, bool onDark)
{
    auto *box = onDark ? filled(kDark) : new QWidget;
    box->setMinimumHeight(height);
    auto *layout = column(box);
    layout->addWidget(new ProgressSpinner(32, box), 0, Qt::AlignCenter);
    return box;
}

QWidget *OrderPageViews::_infoField(const QString &label, const QString &value, Qt::Alignment alignment)
{
    auto *field = new QWidget;
    auto *layout = column(field, 0, 2);
    auto *caption = text(label, 12, QFont::Normal, AppTheme::tokens().textMuted, field);
    auto *shown = text(value, 15, QFont::Bold, AppTheme::tokens().text, field);
    // The object name includes the translated label, so it changes with the language; a lookup by
    // name has to build it from the same translation.
    shown->setObjectName(QStringLiteral("info_") + label);
    nameByCaption(shown, label);
    // Lets the customer select and copy a value such as a serial number with the mouse.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    caption->setAlignment(alignment);
    shown->setAlignment(alignment);
    layout->addWidget(caption);
    layout->addWidget(shown);
    return field;
}

QWidget *OrderPageViews::_infoGrid(bool)
{
    // The arguments to _given are evaluated before it chooses, so each read of the given order is
    // guarded with a conditional here; dereferencing an empty optional would be undefined.
    const std::optional<SaleOrder> &given = _page->givenOrder();
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(12);
    const Qt::Alignment right = Qt::AlignRight;
    layout->addWidget(_infoField(qorb::tr(QStringLiteral("Serial Number")),
                          referenceText(_given(given ? given->serialNumber : QString(), _shown.serialNumber))), 0, 0);
    // The CPO comes from the shown order even when the page was given one, unlike the serial
    // number, the references and the date around it.
    layout->addWidget(_infoField(qorb::tr(QStringLiteral("CPO")), cpoText(_shown.cpo), right), 0, 1);
    layout->addWidget(_infoField(qorb::tr(QStringLiteral("Customer Reference")),
                          referenceText(_given(given ? given->clientOrderRef : QString(), _shown.clientOrderRef))), 1, 0);
    layout->addWidget(_infoField(qorb::tr(QStringLiteral("Order date")),
                          _given(given ? given->dateOrder : QString(), _shown.dateOrder), right), 1, 1);
    layout->addWidget(_infoField(qorb::tr(QStringLiteral("Patient Reference")),
                          referenceText(_given(given ? given->patientReference : QString(), _shown.patientReference))), 2, 0);
    return grid;
}

// Returns nullptr when the order has no returns, which tells _header to leave the badge out.
QWidget *OrderPageViews::_withReturnBadge()
{
    const QList<Rma> &returns = _page->returns();
    if (returns.isEmpty())
        return nullptr;
    auto *badge = new QPushButton;
    badge->setObjectName(QStringLiteral("withReturnBadge"));
    // The arrow follows the text.
    badge->setLayoutDirection(Qt::RightToLeft);
    AppTheme::setTextWithIcon(badge, 0xF35D, qorb::tr(QStringLiteral("With Return")), Qt::white, 13);
    badge->setFont(AppTheme::font(13, QFont::Bold));
    badge->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(0,0,0,160); color: white; border-radius: 12px; padding: 4px 12px; }"));
    // The click handler captures the page and not this builder, so it doesn't depend on how long
    // the builder lives. Using the page as context also drops the connection when the page is
    // destroyed.
    OrderPage *page = _page;
    QObject::connect(badge, &QPushButton::clicked, page, [page] {
        // The list is read again at the click because it may have changed since the badge was
        // built. Exactly one return opens directly; any other count goes to the order's list of
        // returns, and without a resolvable order id nothing happens.
        const QList<Rma> &list = page->returns();
        if (list.size() == 1)
            PageLinks::openReturn(page, list.first(), page->_orderId);
        else if (const auto id = page->resolvedOrderId())
            PageLinks::openOrderReturns(page, *id);
    });
    return badge;
}

// The button triggers the page's own refresh. Its tooltip mentions F5, but no shortcut is bound on
// the button itself.
QWidget *OrderPageViews::_refreshButton()
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("orderRefresh"));
    button->setText(AppTheme::iconText(0xF2F9, QStringLiteral("⟳")));
    button->setFont(AppTheme::iconFont(18));
    button->setAccessibleName(qorb::tr(QStringLiteral("Refresh")));
    button->setToolTip(qorb::tr(QStringLiteral("Refresh")) + QStringLiteral(" (F5)"));
    QObject::connect(button, &QToolButton::clicked, _page, &OrderPage::handleRefresh);
    return button;
}

// Puts the name, the badges and the refresh button in one row. At most one status badge appears,
// because draft, unreached stage and cancelled exclude each other; a stage that has been reached
// gets none, as the timeline shows it.
QWidget *OrderPageViews::_header(bool compact)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *title = text(_page->orderName(_shown), compact ? 26 : 28, QFont::Bold, AppTheme::tokens().text, row);
    title->setObjectName(QStringLiteral("orderName"));
    title->setAccessibleName(qorb::tr(QStringLiteral("Order")) + QStringLiteral(" ") + title->text());
    layout->addWidget(title);
    if (QWidget *badge = _withReturnBadge())
        layout->addWidget(badge);
    layout->addStretch();
    const OrderStatus status = OrderStatus::of(_shown);
    // A quotation's timeline marks no stage: the header says its status.
    if (status.kind == OrderStatus::Kind::draft || (status.kind == OrderStatus::Kind::stage && !status.reached)) {
        auto *badge = text(status.text, 13, QFont::Bold, Qt::white, row);
        badge->setObjectName(status.kind == OrderStatus::Kind::draft ? QStringLiteral("draftBadge")
                                                                     : QStringLiteral("quotationStatusBadge"));
        badge->setAccessibleName(status.text);
        badge->setStyleSheet(QStringLiteral("background: #757575; border-radius: 10px; padding: 4px 12px;"));
        layout->addWidget(badge);
    }
    // The compact layout skips this badge because buildCompactBody lays a ribbon over the header
    // for a cancelled order instead.
    if (!compact && status.kind == OrderStatus::Kind::cancelled) {
        auto *cancelled = text(status.text, 13, QFont::Bold, Qt::white, row);
        cancelled->setObjectName(QStringLiteral("cancelledBadge"));
        cancelled->setStyleSheet(QStringLiteral("background: #F44336; border-radius: 10px; padding: 4px 12px;"));
        layout->addWidget(cancelled);
    }
    layout->addWidget(_refreshButton());
    return row;
}

// The compact layout's progress band, 150 high in both forms so the parts below don't shift. A
// delivered order gets an animation and a text in place of the timeline; the wide layout builds
// its timeline directly and has no such switch.
QWidget *OrderPageViews::_timelineBand()
{
    auto *band = new QWidget;
    band->setObjectName(QStringLiteral("timelineBand"));
    band->setFixedHeight(150);
    if (_shown.qorbState == QStringLiteral("delivered")) {
        auto *animation = new LottieView(QStringLiteral(":/assets/lottie/package_ok.json"), band);
        animation->setObjectName(QStringLiteral("deliveredAnimation"));
        // The animation is taller than the band and starts 75 above it, so the band's edges clip
        // it to a middle slice.
        animation->setGeometry(-10, -75, 250, 250);
        animation->play();
        auto *label = new FitLabel(qorb::tr(QStringLiteral("Delivered!")), band);
        label->setObjectName(QStringLiteral("deliveredText"));
        label->setFit(1, 20, 40);
        label->setWeight(QFont::Bold);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFFF0A128));
        label->setPalette(pal);
        // The text starts at 170 and leaves 20 free at the right: a window of 400 gives a width of
        // 210, ending at 380. Below 390 the width stays at 200 so the text keeps a usable minimum.
        label->setGeometry(170, 35, std::max(200, _windowWidth - 190), 50);
        slideIn(animation, -100, 200);
        slideIn(label, 100, 900);
        return band;
    }
    auto *layout = column(band);
    // Margins of 20 above and below leave 110 of the 150 for the timeline, the same height the
    // wide layout fixes for it.
    layout->setContentsMargins(0, 20, 0, 20);
    layout->addWidget(new OrderTimelineWidget(_shown, std::nullopt, false, band));
    return band;
}

QWidget *OrderPageViews::_actionStrip(int width)
{
    return OrderActionCells::build(_page, _shown, _refused, width);
}

QWidget *OrderPageViews::_measurements()
{
    // The callers in this class already check for a cover line before they get here; the test
    // keeps the dereference below valid on its own.
    if (!_cover)
        return _spinner(60, true);
    auto *box = new QWidget;
    auto *layout = column(box, 0, 4);
    // An entry that is not an object still gets a row, with empty texts, because entryText
    // tolerates it. _otherConfigurations and _colors treat such entries differently.
    for (const auto &[code, entry] : _cover->measurementAttributes.items()) {
        auto *row = new QWidget(box);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *title = new FitLabel(entryText(entry, "title"), row);
        title->setFit(2, 10, 14);
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, QColor(0xBD, 0xBD, 0xBD));
        title->setPalette(pal);
        rowLayout->addWidget(title, 1);
        auto *value = text(entryText(entry, "value"), 15, QFont::Bold, Qt::white, row);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        nameByCaption(value, entryText(entry, "title"));
        rowLayout->addWidget(value);
        layout->addWidget(row);
    }
    layout->addStretch();
    return box;
}

QWidget *OrderPageViews::_otherConfigurations(int fieldWidth, int columns)
{
    if (!_cover)
        return _spinner(60, true);
    // One entry that is not an object drops the whole grid, so this pass runs before anything is
    // built. The invisible 1 by 1 widget gives the caller something to place, which matters
    // because it is handed straight to a layout or a scroll area.
    for (const auto &[code, entry] : _cover->otherAttributes.items()) {
        if (!entry.is_object()) {
            auto *empty = new QWidget;
            empty->setFixedSize(1, 1);
            return empty;
        }
    }
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(columns == 2 ? 16 : 10);
    grid->setVerticalSpacing(8);
    int i = 0;
    for (const auto &[code, entry] : _cover->otherAttributes.items()) {
        auto *field = new QWidget(box);
        field->setFixedWidth(fieldWidth);
        auto *layout = column(field, 0, 2);
        layout->addWidget(text(entryText(entry, "title"), 12, QFont::Normal, QColor(0xBD, 0xBD, 0xBD), field));
        auto *value = text(entryText(entry, "value"), 15, QFont::Bold, Qt::white, field);
        nameByCaption(value, entryText(entry, "title"));
        layout->addWidget(value);
        // Entries fill the grid row by row: with two columns, the entry at index 3 goes to row 1,
        // column 1. The fixed field width keeps the columns equal whatever the texts are.
        grid->addWidget(field, i / columns, i % columns, Qt::AlignLeft | Qt::AlignTop);
        ++i;
    }
    return box;
}

QWidget *OrderPageViews::_colors(int boxWidth)
{
    if (!_cover)
        return _spinner(60, true);
    auto *box = new QWidget;
    auto *layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    int i = 0;
    for (const auto &[code, entry] : _cover->colorAttributes.items()) {
        QWidget *view;
        // A bad entry costs just its own box here. The tiny placeholder still takes a cell and i
        // still advances, so the remaining colours keep their places.
        if (!entry.is_object()) {
            view = new QWidget;
            view->setFixedSize(1, 1);
        } else {
            // The key's presence is tested apart from its text: a missing title gives a box
            // without a title line, while a title that is not a string gives one with an empty
            // line.
            const auto titleIt = entry.find("title");
            std::optional<QString> title;
            if (titleIt != entry.end())
                title = entryText(entry, "title");
            view = colorBox(entryText(entry, "value"), entryText(entry, "value_image_url"), title, boxWidth);
        }
        layout->addWidget(view, i / 2, i % 2, Qt::AlignLeft | Qt::AlignTop);
        ++i;
    }
    return box;
}

QWidget *OrderPageViews::_coverSection()
{
    // While the page is loading the spinner shows even if a cover line from before is at hand.
    // Past this test both the cover line and its product can be dereferenced.
    if (_page->isLoading() || !_cover || !_cover->product)
        return _spinner(200, true);
    const Product &product = *_cover->product;
    auto *section = filled(kDark);
    section->setObjectName(QStringLiteral("coverSection"));
    auto *layout = column(section, 10, 8);
    layout->addWidget(text(product.defaultCode, 12, QFont::Normal, Qt::white));
    layout->addWidget(text(product.name, 16, QFont::Bold, Qt::white));
    auto *row = new QHBoxLayout;
    auto *image = new CoverImage(product.image256, true, 20, section);
    // The picture takes 40 percent of the window and the measurements 48: for a window of 400 that
    // is 160 and 192, and the remaining 48 go to margins and spacing.
    image->setFixedSize(int(_windowWidth * 0.40), 250);
    row->addWidget(image);
    auto *measures = new QWidget(section);
    measures->setFixedSize(int(_windowWidth * 0.48), 250);
    auto *measuresLayout = column(measures);
    measuresLayout->addWidget(_heading(qorb::tr(QStringLiteral("Measurements")), true));
    measuresLayout->addWidget(_measurements(), 1);
    row->addWidget(measures);
    layout->addLayout(row);
    layout->addWidget(_heading(qorb::tr(QStringLiteral("General configuration")), true));
    // Keeps the configuration at a fixed 270 whatever the number of entries. The scroll bars are
    // hidden, but longer content can still be moved with the wheel.
    auto *gridBox = new QScrollArea(section);
    gridBox->setFixedHeight(270);
    gridBox->setFrameShape(QFrame::NoFrame);
    gridBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridBox->setFocusPolicy(Qt::NoFocus);
    // The grid is built complete with its layout before it is handed over, since a scroll area
    // sizes its widget from the layout it already has.
    gridBox->setWidget(_otherConfigurations(_windowWidth / 2 - 20, 2));
    filled(kDark, gridBox->viewport());
    layout->addWidget(gridBox);
    layout->addWidget(_heading(qorb::tr(QStringLiteral("Color configuration")), true));
    layout->addWidget(_colors(std::min(200, int(_windowWidth * 0.45))));
    return section;
}

// The wide layout's light counterpart to _coverSection, with the same waiting condition. It holds
// just the code, name and picture, because the configuration goes into the right column; the
// picture takes the spare height.
QWidget *OrderPageViews::_coverPreview()
{
    if (_page->isLoading() || !_cover || !_cover->product)
        return _spinner(200, false);
    const Product &product = *_cover->product;
    auto *preview = new QWidget;
    preview->setObjectName(QStringLiteral("coverPreview"));
    auto *layout = column(preview, 0, 4);
    layout->addWidget(text(product.defaultCode, 12, QFont::Normal, AppTheme::tokens().textMuted));
    layout->addWidget(text(product.name, 16, QFont::Bold, AppTheme::tokens().text));
    layout->addWidget(new CoverImage(product.image256, false, 12, preview), 1);
    return preview;
}

QWidget *OrderPageViews::_relatedTo()
{
    const QList<Repair> &repairs = _page->linkedRepairs();
    if (repairs.isEmpty())
        return nullptr;
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("relatedTo"));
    auto *layout = column(section, 0, 4);
    layout->addWidget(_heading(qorb::tr(QStringLiteral("Related to")), false));
    // With several linked repairs the row still shows the first one's return name, or an empty
    // second line if it has none.
    const QString subtitle = repairs.first().rmaName.value_or(QString());
    auto *row = new QPushButton;
    row->setObjectName(QStringLiteral("relatedReturn"));
    AppTheme::setTextWithIcon(row, 0xF3E5, qorb::tr(QStringLiteral("Return Request (RMA)")), AppTheme::tokens().text);
    // Has to follow setTextWithIcon, because it extends the text that call put on the button.
    row->setText(row->text() + QStringLiteral("\n") + subtitle);
    row->setFont(AppTheme::font(14));
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px; border: 1px solid #E0E0E0;"
                                      " border-radius: 8px; background: white; }"));
    OrderPage *page = _page;
    QObject::connect(row, &QPushButton::clicked, page, [page] {
        const QList<Repair> &list = page->linkedRepairs();
        // A single repair opens its return directly, passing 0 when the repair has no return id.
        // Otherwise the order's returns are listed, provided the page can resolve an order id.
        if (list.size() == 1)
            PageLinks::openReturnById(page, list.first().rmaId.value_or(0), list.first().id, page->_orderId);
        else if (const auto id = page->resolvedOrderId())
            PageLinks::openOrderReturns(page, *id);
    });
    layout->addWidget(row);
    return section;
}

QWidget *OrderPageViews::_orderLines()
{
    // No list and an empty list mean different things: the first is still waited for and spins,
    // the second is an answer and gets a sentence.
    if (!_others)
        return _spinner(60, false);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("orderLines"));
    auto *layout = column(box, 0, 6);
    if (_others->isEmpty()) {
        auto *none = text(qorb::tr(QStringLiteral("Your order does not contain any additional products or services")),
            14, QFont::Normal, AppTheme::tokens().textMuted, box);
        none->setObjectName(QStringLiteral("noOtherLines"));
        none->setWordWrap(true);
        layout->addWidget(none);
        return box;
    }
    for (const SaleOrderLineExtended &line : *_others) {
        auto *row = new QWidget(box);
        row->setObjectName(QStringLiteral("orderLineRow"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        auto *image = new QLabel(row);
        // The line's name beside it says what it shows.
        AppTheme::markDecorative(image);
        image->setFixedSize(48, 48);
        // Stretches the picture to fill the 48 by 48 square without keeping its proportions.
        image->setScaledContents(true);
        image->setPixmap(QPixmap::fromImage(
            ImageUtils::getImageOrGeneric(line.product ? std::optional<QString>(line.product->image256) : std::nullopt)));
        rowLayout->addWidget(image);
        auto *texts = new QVBoxLayout;
        texts->addWidget(text(line.name, 15, QFont::Bold, AppTheme::tokens().text, row));
        auto *subtitle = text(quantityText(line.productUomQty) + QStringLiteral(" ") + line.productUom, 13,
            QFont::Normal, AppTheme::tokens().textMuted, row);
        subtitle->setObjectName(QStringLiteral("orderLineQuantity"));
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        row->setAccessibleName(line.name);
        layout->addWidget(row);
    }
    return box;
}

// The related return comes first and is left out when no repair is linked; the heading and the
// lines are added in either case.
QWidget *OrderPageViews::_extras()
{
    auto *block = filled(Qt::white);
    auto *layout = column(block, 20, 6);
    if (QWidget *related = _relatedTo())
        layout->addWidget(related);
    layout->addWidget(_heading(qorb::tr(QStringLiteral("Extras & Other Services")), false));
    layout->addWidget(_orderLines());
    return block;
}

QWidget *OrderPageViews::buildCompactBody()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("compactBody"));
    auto *outer = column(body);

    // The header is pinned above the scroller and gives up what the content scrolls by,
    // down to its collapsed height; its content keeps its full height and is clipped.
    auto *header = new CollapsingHeader;
    filled(kLightGrey, header);
    header->setObjectName(QStringLiteral("compactHeader"));
    header->setFixedHeight(kHeaderExpanded);
    // The content is a child of the header but not in a layout there, so its own layout works with
    // the full height and doesn't compress while the header shrinks.
    auto *headerContent = header->content = new QWidget(header);
    auto *headerLayout = column(headerContent, 20, 8);
    headerLayout->addWidget(_header(true));
    headerLayout->addWidget(_infoGrid(true));
    headerLayout->addStretch();
    if (OrderStatus::of(_shown).kind == OrderStatus::Kind::cancelled) {
        // The ribbon belongs to the header and not to its content, and is raised above it. It sits
        // at the top right, at x = 300 for a window of 400, so it stays in view when the header
        // collapses.
        auto *ribbon = new CancelledRibbon(header);
        ribbon->move(std::max(0, _windowWidth - 100), 0);
        ribbon->raise();
    }
    outer->addWidget(header);

    auto *content = filled(Qt::white);
    auto *layout = column(content);
    // Takes back what the header gave up so the scroll range stays the same.
    auto *taken = new QWidget(content);
    // This spacer must stay the first item of the layout: it fills the part scrolled out of view
    // while the header shrinks, so the timeline stays right under the header until the collapse is
    // complete.
    taken->setFixedHeight(0);
    layout->addWidget(taken);
    layout->addWidget(_timelineBand());

    // The width passed on matches the margins of 10 on either side of the row below.
    auto *strip = _actionStrip(_windowWidth - 20);
    auto *stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(10, 0, 10, 0);
    stripRow->addWidget(strip);
    layout->addLayout(stripRow);

    auto *dark = filled(kDark);
    auto *darkLayout = column(dark);
    if (_cover) {
        auto *title = text(qorb::tr(QStringLiteral("Your Cover!")), 20, QFont::Bold, Qt::white, dark);
        title->setContentsMargins(10, 12, 10, 8);
        darkLayout->addWidget(title);
        darkLayout->addWidget(_coverSection());
    } else {
        // Without a cover line a thin dark bar remains as a divider between the actions and the
        // extras.
        dark->setFixedHeight(15);
    }
    layout->addWidget(dark);

    layout->addWidget(_extras());
    layout->addSpacing(50);
    layout->addStretch();
    QScrollArea *scroll = namedScroller(content);
    // The header is the context object, so the connection ends when it is destroyed. The spacer
    // and the layout used inside belong to the same body.
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, header,
        [header, taken, layout](int value) {
            // Scrolled by 100, the header drops to 150 and the spacer grows to 100. Viewport and
            // content both gain 100, so the scroll maximum is unchanged and the bar doesn't jump.
            // From 183 on the header stays at 67 and the content scrolls normally.
            const int collapse = std::clamp(value, 0, kHeaderExpanded - kHeaderCollapsed);
            header->setFixedHeight(kHeaderExpanded - collapse);
            taken->setFixedHeight(collapse);
            // Applies the new spacer height at once instead of on a later layout event, so header
            // and content move in the same step.
            layout->activate();
        });
    outer->addWidget(scroll, 1);
    return body;
}

// The left column, with header, cover and actions, stays put while the right one scrolls; the two
// share the width 35 to 65.
QWidget *OrderPageViews::buildExpandedBody()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("expandedBody"));
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = filled(kLightGrey);
    left->setObjectName(QStringLiteral("expandedLeft"));
    auto *leftLayout = column(left, 20, 10);
    leftLayout->addWidget(_header(false));
    leftLayout->addWidget(_infoGrid(false));
    if (_cover) {
        leftLayout->addWidget(_heading(qorb::tr(QStringLiteral("Your Cover!")), false));
        leftLayout->addWidget(_coverPreview(), 1);
    } else {
        // Takes the place of the stretching preview, so the action strip stays at the bottom of
        // the column without a cover line too.
        leftLayout->addStretch(1);
    }
    leftLayout->addWidget(_actionStrip(_windowWidth / 2 - 40));
    row->addWidget(left, 35);

    // The right column's share, from which the panel widths follow. A window of 1200 gives 780:
    // configuration fields of (780 - 80) / 2 = 350, and colour boxes of (370 - 12) / 2 - 6 = 173,
    // capped at 200 on wider windows.
    const int rightWidth = int(_windowWidth * 0.65);
    auto *content = filled(QColor(0xFA, 0xFA, 0xFA));
    auto *contentLayout = column(content, 0, 0);
    auto *timelineBlock = filled(Qt::white);
    timelineBlock->setObjectName(QStringLiteral("timelineBlock"));
    auto *timelineLayout = column(timelineBlock, 20, 0);
    // Laid out for the block's inner width.
    auto *timeline = new OrderTimelineWidget(_shown, std::nullopt, true, timelineBlock);
    timeline->setFixedHeight(110);
    timelineLayout->addWidget(timeline);
    contentLayout->addWidget(timelineBlock);
    // This depends on the cover line alone, so during a reload the configuration can stay visible
    // while the preview at the left shows its spinner.
    if (_cover) {
        auto *config = filled(kDark);
        config->setObjectName(QStringLiteral("configurationBlock"));
        auto *configLayout = column(config, 20, 8);
        configLayout->addWidget(_heading(qorb::tr(QStringLiteral("General configuration")), true));
        configLayout->addWidget(_otherConfigurations((rightWidth - 80) / 2, 2));
        auto *pair = new QHBoxLayout;
        auto *measures = new QVBoxLayout;
        measures->addWidget(_heading(qorb::tr(QStringLiteral("Measurements")), true));
        measures->addWidget(_measurements());
        measures->addStretch();
        auto *colors = new QVBoxLayout;
        colors->addWidget(_heading(qorb::tr(QStringLiteral("Color configuration")), true));
        // Two boxes side by side in half of the panel.
        colors->addWidget(_colors(std::min(200, ((rightWidth - 40) / 2 - 12) / 2 - 6)));
        colors->addStretch();
        pair->addLayout(measures, 1);
        pair->addLayout(colors, 1);
        configLayout->addLayout(pair);
        contentLayout->addWidget(config);
    }
    contentLayout->addWidget(_extras());
    contentLayout->addSpacing(50);
    contentLayout->addStretch();
    row->addWidget(namedScroller(content), 65);
    return body;
}
