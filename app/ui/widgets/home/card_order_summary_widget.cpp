/*
 * Paints an order as a fixed-size card and provides the Gaussian blur that a cancelled order
 * needs. The static helpers turn a window width or an order into sizes, offsets and texts, and the
 * painting code only places their results. refreshSize() sets _cardWidth, which sizeHint() and
 * paintEvent() then read, so it has to run again when the window width changes. A live order is
 * painted straight onto the widget; a cancelled one goes through an off-screen layer that is
 * blurred, veiled and topped with a ribbon. Lines and products are read from the order manager at
 * each paint, not stored here.
 */
#include "ui/widgets/home/card_order_summary_widget.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/order_status.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/home/large_banner_painter.h"
#include "ui/widgets/home/product_image_circular_widget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kInset = 13;
constexpr int kRadius = 20;

void drawElided(QPainter &p, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(color);
    // Elides with the metrics of the same font that is drawn, so the cut text matches the box
    // width.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(box.width()));
    p.drawText(box, int(align), shown);
}

} // namespace

// Blurs in two one-dimensional passes, which costs 2 × (2r + 1) samples a pixel instead of (2r +
// 1) squared. The sigma divides the exponent, so it must be above zero.
QImage gaussianBlurred(const QImage &source, qreal sigma)
{
    // Premultiplied colours weigh each pixel by its alpha, so transparent pixels do not darken the
    // edges. The format also has 32 bits a pixel, which the QRgb casts below rely on.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Beyond three sigmas the weights are negligible: sigma 5 gives radius 15 and a kernel of 31
    // entries.
    const int radius = int(std::ceil(sigma * 3));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[size_t(i + radius)];
    }
    // Weights that add up to 1 keep the overall brightness and opacity unchanged.
    for (double &k : kernel)
        k /= sum;
    const int w = image.width();
    const int h = image.height();
    // Each pass reads neighbours of the pixel it writes, so input and output must be different
    // images.
    QImage temp(image.size(), image.format());
    auto pass = [&](const QImage &in, QImage &out, bool horizontal) {
        for (int y = 0; y < h; ++y) {
            auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double a = 0, r = 0, g = 0, b = 0;
                for (int i = -radius; i <= radius; ++i) {
                    // Samples past the border repeat the edge pixel; at x = 0, an offset of -3
                    // reads column 0.
                    const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                    const QRgb px = reinterpret_cast<const QRgb *>(in.constScanLine(sy))[sx];
                    const double k = kernel[size_t(i + radius)];
                    a += qAlpha(px) * k;
                    r += qRed(px) * k;
                    g += qGreen(px) * k;
                    b += qBlue(px) * k;
                }
                dst[x] = qRgba(int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a + 0.5));
            }
        }
    };
    pass(image, temp, true);
    pass(temp, image, false);
    return image;
}

CardOrderSummaryWidget::CardOrderSummaryWidget(SaleOrder order, QWidget *parent)
    : QAbstractButton(parent), _order(std::move(order))
{
    setObjectName(QStringLiteral("orderCard_%1").arg(_order.id));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_order.name);
    // Lines can arrive after the card is built; the repaint then picks up their pictures.
    _linesSubscription = orderManager().linesByOrder().listen([this](const auto &) { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] { PageLinks::openOrder(this, _order); });
    refreshSize();
}

int CardOrderSummaryWidget::cardWidthFor(double windowWidth)
{
    // A 360 pixel window gives 280, one of 390 or more gives 310, and one of 80 or less gives 0.
    return int(std::clamp(windowWidth - 80, 0.0, 310.0));
}

int CardOrderSummaryWidget::picturesWidthFor(double windowWidth)
{
    return int(std::clamp(windowWidth - 120, 0.0, 270.0));
}

QList<int> CardOrderSummaryWidget::pictureOffsets(int lineCount)
{
    QList<int> offsets;
    // Pictures are 100 wide but start 50 apart, so neighbours overlap by half: three lines give 0,
    // 50 and 100.
    for (int k = 0; k < lineCount; ++k)
        offsets.append(k * 50);
    return offsets;
}

QString CardOrderSummaryWidget::statusText(const SaleOrder &order)
{
    // Read as everywhere else; the stage's name is the one the backend gives the order.
    const OrderStatus status = OrderStatus::of(order);
    return status.kind == OrderStatus::Kind::stage ? order.customerStatusId : status.text;
}

QString CardOrderSummaryWidget::serialText(const SaleOrder &order)
{
    if (order.serialNumber.isEmpty())
        return {};
    return qorb::tr(QStringLiteral("S/N {serial_number}"), {{QStringLiteral("serial_number"), order.serialNumber}});
}

QStringList CardOrderSummaryWidget::referenceTexts(const SaleOrder &order)
{
    QStringList texts;
    if (!order.clientOrderRef.isEmpty())
        texts << qorb::tr(QStringLiteral("P.O.: ")) + order.clientOrderRef;
    if (!order.patientReference.isEmpty())
        texts << qorb::tr(QStringLiteral("Patient Ref: ")) + order.patientReference;
    return texts;
}

void CardOrderSummaryWidget::refreshSize()
{
    // Must come before setFixedSize(), because sizeHint() is computed from _cardWidth.
    _cardWidth = cardWidthFor(Breakpoints::widthOf(this));
    setFixedSize(sizeHint());
    update();
}

QSize CardOrderSummaryWidget::sizeHint() const
{
    return {_cardWidth + kRightMargin, kHeight};
}

void CardOrderSummaryWidget::_paintContent(QPainter &p, const QRectF &card)
{
    const auto &t = AppTheme::tokens();
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    p.fillPath(shape, Qt::white);
    p.save();
    p.setClipPath(shape);
    const QRectF inner = card.adjusted(kInset, kInset, -kInset, -kInset);

    // Status badge, top right.
    const QFont badgeFont = AppTheme::font(12, QFont::Bold);
    const QString status = statusText(_order);
    // The badge takes at most 60% of the inner width, so a long status leaves room for the name. A
    // 310 card has 284 inside, which caps the badge at 170.
    const int badgeWidth =
        std::min(int(inner.width() * 0.6), QFontMetrics(badgeFont).horizontalAdvance(status) + 30);
    const QRectF badge(inner.right() - badgeWidth, inner.top(), badgeWidth, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(t.brand);
    p.drawRoundedRect(badge, 12, 12);
    drawElided(p, badge.adjusted(8, 0, -8, 0), status, badgeFont, Qt::white, Qt::AlignCenter);

    // Name and serial number, top left.
    const qreal leftWidth = inner.width() - badgeWidth - 8;
    drawElided(p, QRectF(inner.left(), inner.top(), leftWidth, 22), _order.name, AppTheme::font(17, QFont::Bold),
               t.text);
    drawElided(p, QRectF(inner.left(), inner.top() + 22, leftWidth, 18), serialText(_order), AppTheme::font(12),
               t.textMuted);

    // Product pictures, the first line's on top.
    const double windowWidth = Breakpoints::widthOf(this);
    const QRectF pictures(inner.left(), inner.top() + 46, picturesWidthFor(windowWidth), 100);
    const auto &lines = orderManager().linesByOrder().value();
    const auto &products = orderManager().productsById().value();
    // An order without loaded lines yields an empty list, so the loop below draws nothing.
    const QList<SaleOrderLine> orderLines = lines.value(_order.id);
    const QList<int> offsets = pictureOffsets(int(orderLines.size()));
    p.save();
    // This replaces the rounded clip rather than narrowing it, so the surrounding save and restore
    // are needed to bring the card's clip back.
    p.setClipRect(pictures);
    // Going backwards paints the first line last, which puts it on top. In a 270 wide area the
    // sixth picture, at 250, shows only 20 pixels and later ones none.
    for (qsizetype k = orderLines.size() - 1; k >= 0; --k) {
        const auto product = products.constFind(orderLines[k].productId);
        // A line whose product is not loaded yet, or has no picture, shows nothing.
        if (product == products.constEnd() || product->image256.isEmpty())
            continue;
        ProductImageCircularWidget::paintCircle(
            p, QRectF(pictures.left() + offsets[k], pictures.top(), 100, 100),
            ProductImageCircularWidget::imageOf(*product, p.device()->devicePixelRatio()));
    }
    p.restore();

    // References bottom left, date bottom right.
    const QFont refFont = AppTheme::font(13);
    const qreal bottom = inner.bottom();
    const qreal dateWidth = 120;
    const QStringList references = referenceTexts(_order);
    for (qsizetype i = 0; i < references.size(); ++i) {
        // Rows are 20 apart and the last one sits on the bottom edge: with two references the tops
        // are bottom - 38 and bottom - 18.
        const qreal top = bottom - 18 - 20 * qreal(references.size() - 1 - i);
        drawElided(p, QRectF(inner.left(), top, inner.width() - dateWidth, 18), references[i], refFont, t.text);
    }
    drawElided(p, QRectF(inner.right() - dateWidth, bottom - 18, dateWidth, 18), _order.dateOrder, AppTheme::font(11),
               t.textMuted, Qt::AlignRight | Qt::AlignVCenter);
    p.restore();
}

void CardOrderSummaryWidget::paintEvent(QPaintEvent *)
{
    // In a very narrow window the card has no width, and there is nothing to draw.
    if (_cardWidth <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card(0, kOverhang, _cardWidth, kHeight - kOverhang);
    if (!isCancelled()) {
        _paintContent(p, card);
        return;
    }
    // Cancelled: the card is drawn blurred under a white veil, with the ribbon on its corner.
    const qreal dpr = devicePixelRatioF();
    // The layer is allocated in device pixels but painted in logical ones, so _paintContent() can
    // use the same coordinates as on the widget.
    QImage layer(QSize(width(), height()) * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer's pixels are read.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        _paintContent(lp, card);
    }
    // The blur works on device pixels, so sigma grows with the ratio: at 2 it is 10, which looks
    // the same as 5 at ratio 1.
    QImage blurred = gaussianBlurred(layer, 5 * dpr);
    blurred.setDevicePixelRatio(dpr);
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    p.save();
    p.setClipPath(shape);
    // The blur leaves the card's edges partly transparent; the white beneath keeps the background
    // from showing through.
    p.fillPath(shape, Qt::white);
    p.drawImage(QPointF(0, 0), blurred);
    p.fillPath(shape, QColor(255, 255, 255, 128));
    p.restore();
    // Placed after restore(), since the ribbon reaches outside the rounded clip. On a 310 card its
    // 100 pixel box spans x 220 to 320 and y 0 to 100, which fits within kOverhang and
    // kRightMargin.
    p.translate(card.right() + kOverhang - 100, card.top() - kOverhang);
    LargeBannerPainter(QColor(0xD3, 0x2F, 0x2F), qorb::tr(QStringLiteral("Cancelled")), AppTheme::font(14, QFont::Bold))
        .paint(p, QSizeF(100, 100));
}
