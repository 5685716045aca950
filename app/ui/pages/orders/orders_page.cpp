#include "ui/pages/orders/orders_page.h"

#include "logic/activity_tracker.h"
#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/navigation/page_links.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/paged_list/list_header.h"
#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/view_kit.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcOrdersPage, "qorb.ui.orders")

namespace {

constexpr char32_t kBlock = 0xF05E;

// The base64 picture of the first line's product: empty without cached lines, none when
// that product is not cached.
std::optional<QString> firstProductImage(qint64 orderId)
{
    const auto &lines = orderManager().linesByOrder().value();
    const auto it = lines.find(orderId);
    if (it == lines.end() || it->isEmpty())
        return QString();
    const auto &products = orderManager().productsById().value();
    const auto product = products.find(it->first().productId);
    if (product == products.end())
        return std::nullopt;
    return product->image256;
}

} // namespace

OrderListRow::OrderListRow(SaleOrder order, QWidget *parent)
    : QAbstractButton(parent), _order(std::move(order)), _image(ImageUtils::getImageOrGeneric(firstProductImage(_order.id)))
{
    setObjectName(QStringLiteral("orderRow_%1").arg(_order.id));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(100);
    _cancelled = _order.state == QLatin1String("cancel");
    const auto status = customerStatus().getFromQorbState(_order.qorbState);
    const QString statusName = status ? status->name : QStringLiteral("(not found)");
    qCDebug(lcOrdersPage).noquote() << "Customer Status = " + statusName;
    if (_cancelled) {
        _statusText = qorb::tr(QStringLiteral("Cancelled"));
        _glyph = kBlock;
    } else {
        _statusText = statusName;
        _glyph = status && status->iconCodePoint ? char32_t(*status->iconCodePoint) : 0;
    }
    setText(_order.name);
    setAccessibleName(_order.name);
    setAccessibleDescription(QStringLiteral("S/N: ") + _order.serialNumber + QStringLiteral(", ") + _statusText);
    connect(this, &QAbstractButton::clicked, this, [this] { PageLinks::openOrder(this, _order); });
    ViewKit::clickOnEnter(this);
}

void OrderListRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const auto &t = AppTheme::tokens();
    ViewKit::paintListRowBase(p, *this, _image);

    // Trailing status, right-aligned on one line.
    const int right = width() - 20;
    QFont statusFont = AppTheme::font(15, QFont::Medium);
    const QString status = QFontMetrics(statusFont).elidedText(_statusText, Qt::ElideRight, 260);
    const int statusWidth = QFontMetrics(statusFont).horizontalAdvance(status);
    const QRect statusBox(right - statusWidth, 0, statusWidth, height());
    p.setFont(statusFont);
    p.setPen(_cancelled ? t.error : t.brand);
    p.drawText(statusBox, Qt::AlignVCenter | Qt::AlignRight, status);
    if (_glyph) {
        p.setFont(AppTheme::iconFont(16));
        p.setPen(t.brand);
        p.drawText(QRect(statusBox.left() - 5 - 20, 0, 20, height()), Qt::AlignVCenter | Qt::AlignRight,
                   AppTheme::iconText(_glyph, QString()));
    }

    // Title and serial number.
    const int textLeft = 120;
    const int textWidth = std::max(0, statusBox.left() - 30 - textLeft);
    p.setPen(t.text);
    p.setFont(AppTheme::font(17, QFont::Bold));
    p.drawText(QRect(textLeft, height() / 2 - 26, textWidth, 26), Qt::AlignLeft | Qt::AlignBottom,
               QFontMetrics(p.font()).elidedText(_order.name, Qt::ElideRight, textWidth));
    p.setPen(t.textMuted);
    p.setFont(AppTheme::font(12));
    p.drawText(QRect(textLeft, height() / 2 + 2, textWidth, 34), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("S/N: ") + _order.serialNumber);
}

OrdersPage::OrdersPage(std::optional<Json> domain, QWidget *parent)
    : QWidget(parent), _domain(std::move(domain)),
      _header(new ListHeader(qorb::tr(QStringLiteral("My Orders")),
                             qorb::tr(QStringLiteral("Search by Order #, Serial #, Your Reference or Patient")),
                             QStringLiteral("orders"), !_domain, this))
{
    setObjectName(QStringLiteral("ordersPage"));
    activityTracker().trackScreenView(QStringLiteral("OrdersPage"), QStringLiteral("orders_list"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    _list = new PagedListView(&_paging, [this](int i) { return new OrderListRow(_paging.items().at(i)); }, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_list, 1);

    _paging.setPageRequestListener([this](int key, quint64 generation) {
        qorb::runDetached(_fetchPage(key, generation), QStringLiteral("order page"));
    });
    connect(_header, &ListHeader::searchChanged, this, [this] { _paging.refresh(); });
    QTimer::singleShot(0, this, [] {
        qorb::runDetached(customerStatus().getOrderCustomerStatus(), QStringLiteral("customer status"));
    });
}

QCoro::Task<void> OrdersPage::_fetchPage(int offset, quint64 generation)
{
    QPointer<OrdersPage> self(this);
    const QString search = _header->searchText();
    qCDebug(lcOrdersPage).noquote() << "Solicitando página " + QString::number(offset) + " strBusqueda = " + search
                                           + " domain = "
                                           + (_domain ? QString::fromStdString(_domain->dump()) : QStringLiteral("null"));
    try {
        QList<SaleOrder> rows;
        if (_domain) {
            Json domain = *_domain;
            rows = co_await orderManager().getOrdersByDomain(std::move(domain), offset, pageSize);
        } else {
            rows = co_await orderManager().getOrders(offset, search);
        }
        if (!self)
            co_return;
        if (rows.size() > pageSize - 1)
            _paging.appendPage(rows, offset + int(rows.size()), generation);
        else
            _paging.appendLastPage(rows, generation);
    } catch (const std::exception &e) {
        if (self)
            _paging.setError(QString::fromUtf8(e.what()), generation);
    } catch (...) {
        if (self)
            _paging.setError(QStringLiteral("unknown error"), generation);
    }
}
