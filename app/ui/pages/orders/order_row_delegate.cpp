#include "ui/pages/orders/order_row_delegate.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QPainter>

namespace {

constexpr char32_t kBlock = 0xF05E;
constexpr char32_t kPenToSquare = 0xF044;

} // namespace

OrderRowStatus OrderRowStatus::of(const SaleOrder &order)
{
    if (order.state == QLatin1String("cancel"))
        return {qorb::tr(QStringLiteral("Cancelled")), kBlock, true};
    // Left by the wizard; a quotation the backend sent reads as its customer status.
    if (order.isDraft())
        return {qorb::tr(QStringLiteral("Draft")), kPenToSquare, false};
    auto status = customerStatus().getFromQorbState(order.qorbState);
    // A locked order stays at the stage it was locked in, as its page's timeline shows it.
    if (!status && order.qorbState == QLatin1String("locked"))
        status = customerStatus().getFromQorbState(order.qorbPreviousState);
    if (!status)
        return {QStringLiteral("(not found)"), 0, false};
    return {status->name, status->iconCodePoint ? char32_t(*status->iconCodePoint) : 0, false};
}

QString OrderRowStatus::serialText(const SaleOrder &order)
{
    return order.serialNumber.isEmpty() ? QString() : QStringLiteral("S/N: ") + order.serialNumber;
}

OrderRowDelegate::OrderRowDelegate(const PagingController<SaleOrder> &paging, QObject *parent)
    : ListRowDelegate(100, parent), _paging(paging)
{
}

QString OrderRowDelegate::pictureOf(int row) const
{
    // The first line's product; none without cached lines or product.
    const auto &lines = orderManager().linesByOrder().value();
    const auto it = lines.find(_paging.items().at(row).id);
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
    const QRect statusBox(right - statusWidth, 0, statusWidth, body.height());
    p.setFont(statusFont);
    p.setPen(status.cancelled ? t.error : t.brand);
    p.drawText(statusBox, Qt::AlignVCenter | Qt::AlignRight, text);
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
