/*
 * Builds the strip with an order's three actions and paints its cells. build() reads the order,
 * the refused flag, and the page's retake count and linked repairs once, so the strip is a
 * snapshot and the page builds a new one after a change. In a cell, active picks only the ink
 * colour while enabled decides whether it can be pressed, and build() sets both. Presses call back
 * into the page, through a detached task where the page's method is a coroutine.
 */
#include "ui/pages/orders/order_action_cells.h"

#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/pages/orders/order_page.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QUuid>

namespace {

constexpr char32_t kCameraRotate = 0xE0D8;
constexpr char32_t kEye = 0xF06E;
constexpr char32_t kListCheck = 0xF0AE;
constexpr int kIconSize = 26;
const QColor kGrey(0x77, 0x77, 0x77);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kBadgeGrey(0x61, 0x61, 0x61);

} // namespace

OrderActionCell::OrderActionCell(char32_t icon, const QString &label, QWidget *parent)
    : QPushButton(parent), _icon(icon), _label(label)
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void OrderActionCell::setActive(bool active)
{
    _active = active;
    update();
}

void OrderActionCell::setBadge(const QString &text, const QColor &color, bool glyph)
{
    _badge = text;
    _badgeColor = color;
    _badgeGlyph = glyph;
    // The badge is only painted, so its text is also given as the description for assistive tools.
    setAccessibleDescription(text);
    update();
}

QSize OrderActionCell::sizeHint() const
{
    return {80, 76};
}

QSize OrderActionCell::minimumSizeHint() const
{
    return {40, 60};
}

void OrderActionCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = _active ? QColor(Qt::white) : kGrey;
    if (isDown())
        p.fillRect(rect(), QColor(255, 255, 255, 30));

    const QRectF iconBox((width() - kIconSize) / 2.0, 10, kIconSize, kIconSize);
    p.setPen(ink);
    p.setFont(AppTheme::iconFont(kIconSize - 2));
    p.drawText(iconBox, Qt::AlignCenter, AppTheme::iconText(_icon, QStringLiteral("•")));

    // The label takes the largest size up to 15 at which it fits one line.
    const QRectF labelBox(4, iconBox.bottom() + 6, width() - 8, height() - iconBox.bottom() - 10);
    QFont font = AppTheme::font(15, QFont::Bold);
    for (int size = 15; size > _minLabel; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(_label) <= labelBox.width())
            break;
    }
    // The loop ends without trying _minLabel itself, so when nothing fitted the font is still one
    // pixel above it. This sets the minimum, and a label too long even for that is elided below.
    if (QFontMetrics(font).horizontalAdvance(_label) > labelBox.width())
        font.setPixelSize(_minLabel);
    p.setFont(font);
    const QString shown = QFontMetrics(font).elidedText(_label, Qt::ElideRight, int(labelBox.width()));
    p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, shown);

    if (!_badge.isEmpty()) {
        const QFont badgeFont = _badgeGlyph ? AppTheme::iconFont(14) : AppTheme::font(12, QFont::Bold);
        // For a glyph badge the first UTF-16 unit is the icon code and the text itself is the
        // fallback. The check for an empty badge above is what makes at(0) valid.
        const QString text = _badgeGlyph ? AppTheme::iconText(_badge.at(0).unicode(), _badge) : _badge;
        // The minimum width equals the height of 20, so with a radius of 10 a short text gets a
        // circle. A text 7 wide stays at 20, one 24 wide gives a pill of 34.
        const qreal w = std::max<qreal>(20, QFontMetrics(badgeFont).horizontalAdvance(text) + 10);
        const QRectF badge(iconBox.right() - 6, iconBox.top() - 8, w, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(_badgeColor);
        p.drawRoundedRect(badge, 10, 10);
        p.setPen(Qt::white);
        p.setFont(badgeFont);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::tokens().brand, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
    }
}

namespace OrderActionCells {

QWidget *build(OrderPage *page, const SaleOrderExtended &shown, bool refused, int width)
{
    // Created without a parent, so the caller has to put it into a layout or widget that takes
    // ownership.
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("actionStrip"));
    strip->setFixedHeight(97);
    strip->setMinimumWidth(200);
    // The maximum never falls below the minimum of 200: a width of 150 still gives 200.
    strip->setMaximumWidth(std::max(200, width));
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    strip->setStyleSheet(QStringLiteral("#actionStrip { background: black; border-radius: 20px; }"));
    strip->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);
    const bool cancelled = shown.state == QStringLiteral("cancel");

    auto *retake = new OrderActionCell(kCameraRotate, qorb::tr(QStringLiteral("Retake")), strip);
    retake->setObjectName(QStringLiteral("retakeCell"));
    retake->setActive(refused);
    // The page resets its count to 0 when a load starts, so a refused order can show 0 here until
    // the count arrives and the page rebuilds.
    retake->setBadge(refused ? QString::number(page->retakeCount()) : QStringLiteral("0"), refused ? kRed : kBadgeGrey);
    retake->setEnabled(refused && !cancelled);
    // With the page as context, the connection ends when the page is destroyed, so the captured
    // pointer is valid on each press.
    QObject::connect(retake, &QPushButton::clicked, page,
        [page] { qorb::runDetached(page->openRetakeWizard(), QStringLiteral("retake wizard")); });

    auto *mockup = new OrderActionCell(kEye, qorb::tr(QStringLiteral("Mockup")), strip);
    mockup->setObjectName(QStringLiteral("mockupCell"));
    mockup->setActive(shown.showMockups);
    if (shown.qorbState == QStringLiteral("mockup_sent"))
        mockup->setBadge(QStringLiteral("!"), kRed, true);
    // A cancelled order that shows mockups keeps the white ink, though its cell cannot be pressed.
    mockup->setEnabled(shown.showMockups && !cancelled);
    QObject::connect(mockup, &QPushButton::clicked, page, [page] { page->openMockup(); });

    // A quotation awaiting its purchase-order confirmation ("draft" or "sent") is confirmed here too.
    const bool confirmable = !page->linkedRepairs().isEmpty() && !cancelled && shown.state != QStringLiteral("done");
    auto *confirm = new OrderActionCell(kListCheck, qorb::tr(QStringLiteral("PO Confirm")), strip);
    confirm->setObjectName(QStringLiteral("poConfirmCell"));
    // This label stops shrinking at 8 pixels instead of the default 6 and is elided from there.
    confirm->setMinimumLabelSize(8);
    confirm->setActive(confirmable);
    if (confirmable)
        confirm->setBadge(QStringLiteral("!"), kRed);
    confirm->setEnabled(confirmable);
    // A new form key on every build.
    const QString formKey = QStringLiteral("po_confirm_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The key is captured once, so repeated presses on this strip pass the same key until the page
    // builds another strip.
    QObject::connect(confirm, &QPushButton::clicked, page, [page, formKey] {
        qorb::runDetached(page->showPOConfirmDialog(formKey), QStringLiteral("purchase order confirmation"));
    });

    const QList<OrderActionCell *> cells{retake, mockup, confirm};
    // A line goes before each cell except the first, and the equal stretch gives the three cells
    // the same share of the width.
    for (int i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            auto *line = new QWidget(strip);
            line->setFixedWidth(1);
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, QColor(0x60, 0x60, 0x60));
            line->setPalette(pal);
            layout->addWidget(line);
        }
        layout->addWidget(cells[i], 1);
    }
    return strip;
}

} // namespace OrderActionCells
