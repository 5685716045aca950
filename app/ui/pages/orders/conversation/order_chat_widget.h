#pragma once

#include "model/sale_order_message.h"
#include "ui/pages/orders/conversation/conversation_view.h"

// The conversation of one sale order ("order_chat").
class OrderChatWidget : public ConversationView {
    Q_OBJECT
public:
    explicit OrderChatWidget(qint64 orderId, QWidget *parent = nullptr);
    // The page pushed as "order_chat": titled "{order_id} - Chat" with the order's name.
    static QWidget *page(qint64 orderId, const QString &orderName);
    const QList<SaleOrderMessage> &messages() const { return _messages; }

protected:
    QCoro::Task<void> fetchMessages() override;
    QList<QWidget *> messageWidgets() override;
    QCoro::Task<void> postMessage(QString text) override;

private:
    qint64 _orderId;
    QList<SaleOrderMessage> _messages;
};
