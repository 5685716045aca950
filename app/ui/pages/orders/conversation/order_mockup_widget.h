#pragma once

#include "model/sale_order_extended.h"
#include "model/sale_order_message.h"
#include "ui/pages/orders/conversation/conversation_view.h"

// The mockup review of an order's cover line ("order_mockup"): its conversation, where the
// maker's messages with attachments offer Accept and Refuse while the order allows it.
// The first answer that the backend takes removes the buttons from every message for as
// long as the page is open; a failed answer is shown and leaves them.
class OrderMockupWidget : public ConversationView {
    Q_OBJECT
public:
    OrderMockupWidget(SaleOrderExtended order, qint64 lineId, QWidget *parent = nullptr);
    // The page pushed as "order_mockup": titled "Mockup {cover_name}".
    static QWidget *page(const SaleOrderExtended &order, qint64 lineId, const QString &coverName);

    bool isEditable() const { return _editable; }
    const QList<SaleOrderMessage> &messages() const { return _messages; }
    // The answer to one message's images; m's res_id is the order line.
    QCoro::Task<void> reply(SaleOrderMessage message, bool accepted);

protected:
    QCoro::Task<void> fetchMessages() override;
    QList<QWidget *> messageWidgets() override;
    QCoro::Task<void> postMessage(QString text) override;

private:
    void _setReplying(bool replying);

    SaleOrderExtended _order;
    qint64 _lineId;
    bool _editable = false;
    bool _replying = false;
    QList<SaleOrderMessage> _messages;
};
