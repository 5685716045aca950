/*
 * Fills the shared conversation frame with one sale order's chat. The base class decides when to
 * load, show and send; the overrides here fetch the order's messages, turn them into bubbles and
 * post the typed text under the same order id.
 */
#include "ui/pages/orders/conversation/order_chat_widget.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "platform/translations.h"
#include "ui/pages/orders/conversation/chat_bubbles.h"
#include "ui/pages/orders/conversation/titled_page.h"

#include <QPointer>

OrderChatWidget::OrderChatWidget(qint64 orderId, QWidget *parent)
    : ConversationView("qorb.ui.order_chat", parent), _orderId(orderId)
{
    setObjectName(QStringLiteral("orderChat"));
    start();
}

QWidget *OrderChatWidget::page(qint64 orderId, const QString &orderName)
{
    const QString title = qorb::tr(QStringLiteral("{order_id} - Chat"), {{QStringLiteral("order_id"), orderName}});
    return new TitledPage(title, new OrderChatWidget(orderId));
}

QCoro::Task<void> OrderChatWidget::fetchMessages()
{
    // The widget can be destroyed while the request runs, so the answer is stored only if this
    // guard still points to it.
    QPointer<OrderChatWidget> self(this);
    const qint64 id = _orderId;
    QList<SaleOrderMessage> messages = co_await orderManager().getOrderChat(id);
    if (self)
        self->_messages = std::move(messages);
}

QList<QWidget *> OrderChatWidget::messageWidgets()
{
    QList<QWidget *> widgets;
    for (const SaleOrderMessage &message : _messages)
        widgets << new ChatMessageWidget(message);
    return widgets;
}

QCoro::Task<void> OrderChatWidget::postMessage(QString text)
{
    co_await orderManager().createClientMessage(_orderId, text);
}
