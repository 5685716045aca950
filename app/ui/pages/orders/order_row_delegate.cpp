/*
 * Paints an order row from what the paging controller and the order manager hold at that moment.
 * The status is laid out first from the right edge, because its measured width decides how much
 * room the name and serial number get. The picture comes through the cached lines and products,
 * and the status wording is shared with the orders page's row texts.
 */
#include "ui/pages/orders/order_row_delegate.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/order_status.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QPainter>

OrderRowStatus OrderRowStatus::of(const SaleOrder &order)
{
    const OrderStatus status = OrderStatus::of(order);
    return {status.text, status.glyph, status.kind == OrderStatus::Kind::cancelled};
}

QString OrderRowStatus::serialText(const SaleOrder &order)
{
    return order.serialNumber.isEmpty() ? QString() : QStringLiteral("S/N: ") + order.serialNumber;
}

// Only a reference to the controller is kept, so newly loaded rows are seen without copying; the
// controller must outlive any painting.
OrderRowDelegate::OrderRowDelegate(const PagingController<SaleOrder> &paging, QObject *parent)
    : ListRowDelegate(100, parent), _paging(paging)
{
}

QString OrderRowDelegate::pictureOf(int row) const
{
    // The first line's product; none without cached lines or product.
    const auto &lines = orderManager().linesByOrder().value();
    const auto it = lines.find(_paging.items().at(row).id);
    // Cached lines can be an empty list, so this is tested before first() is called.
    if (it == lines.end() || it->isEmpty())
        return {};
    const auto &products = orderManager().productsById().value();
    const auto product = products.find(it->first().productId);
    return product == products.end() ? QString() : product->image256;
}

void OrderRowDelegate::paintRow(QPainter &p, const QRect &body, int row) const
{
    const SaleOrder &order = _paging.items().at(row);
    const OrderRowStatus status = OrderRowStatus::of(order);
    const auto &t = AppTheme::tokens();

    // Trailing status, right-aligned on one line.
    const int right = body.width() - 20;
    const QFont statusFont = AppTheme::font(15, QFont::Medium);
    const QFontMetrics statusMetrics(statusFont);
    const QString text = statusMetrics.elidedText(status.text, Qt::ElideRight, 260);
    const int statusWidth = statusMetrics.horizontalAdvance(text);
    // With a body 600 wide and a text 100 wide, the status starts at 480, the glyph box covers 455
    // to 475, and the name and serial must end at 450.
    const QRect statusBox(right - statusWidth, 0, statusWidth, body.height());
    p.setFont(statusFont);
    p.setPen(status.cancelled ? t.error : t.brand);
    p.drawText(statusBox, Qt::AlignVCenter | Qt::AlignRight, text);
    // A zero glyph means none; the room for it stays reserved either way.
    if (status.glyph) {
        p.setFont(AppTheme::iconFont(16));
        p.setPen(t.brand);
        p.drawText(QRect(statusBox.left() - 5 - 20, 0, 20, body.height()), Qt::AlignVCenter | Qt::AlignRight,
                   AppTheme::iconText(status.glyph, QString()));
    }

    // Title and serial number.
    const int textWidth = std::max(0, statusBox.left() - 30 - kTextLeft);
    const int mid = body.height() / 2;
    paintTitle(p, mid - 26, textWidth, order.name);
    p.setPen(t.textMuted);
    p.setFont(AppTheme::font(12));
    p.drawText(QRect(kTextLeft, mid + 2, textWidth, 34), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               OrderRowStatus::serialText(order));
}
