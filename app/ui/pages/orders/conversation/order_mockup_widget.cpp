/*
 * Shows the conversation about one order line's mockup and takes the customer's answer to its
 * images. Both callbacks of a bubble lead to the same coroutine, which turns away a second answer
 * while one is running, sends the choice to the order manager, and on success ends the review and
 * reloads the thread. _editable tells whether an answer is still possible, _replying whether one
 * is on its way.
 */
#include "ui/pages/orders/conversation/order_mockup_widget.h"

#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/pages/orders/conversation/chat_bubbles.h"
#include "ui/pages/orders/conversation/titled_page.h"
#include "ui/widgets/busy_button.h"

#include <QPointer>

OrderMockupWidget::OrderMockupWidget(SaleOrderExtended order, qint64 lineId, QWidget *parent)
    : ConversationView("qorb.ui.order_mockup", parent), _order(std::move(order)), _lineId(lineId)
{
    setObjectName(QStringLiteral("orderMockup"));
    // Set before start(), because the first load leads to bubbles that are built from this flag.
    _editable = _order.editableMockups;
    start();
}

QWidget *OrderMockupWidget::page(const SaleOrderExtended &order, qint64 lineId, const QString &coverName)
{
    const QString title = qorb::tr(QStringLiteral("Mockup {cover_name}"), {{QStringLiteral("cover_name"), coverName}});
    return new TitledPage(title, new OrderMockupWidget(order, lineId));
}

QCoro::Task<void> OrderMockupWidget::fetchMessages()
{
    QPointer<OrderMockupWidget> self(this);
    const qint64 id = _lineId;
    QList<SaleOrderMessage> messages = co_await orderManager().getMockupChat(id);
    if (self)
        self->_messages = std::move(messages);
}

QList<QWidget *> OrderMockupWidget::messageWidgets()
{
    QList<QWidget *> widgets;
    // The callbacks outlive this call. They hold a weak pointer and their own copy of the message,
    // so a reload that replaces _messages does not change what an answer refers to.
    QPointer<OrderMockupWidget> self(this);
    for (const SaleOrderMessage &message : _messages) {
        auto answer = [self, message](bool accepted) {
            if (self)
                qorb::runDetached(self->reply(message, accepted), QStringLiteral("mockup answer"));
        };
        auto *bubble = new MockupChatMessageWithImagePreviewWidget(message, _editable && !_replying,
            [answer](const QList<SaleOrderMessageAttachment> &) { answer(true); },
            [answer](const QList<SaleOrderMessageAttachment> &) { answer(false); });
        widgets << bubble;
    }
    return widgets;
}

void OrderMockupWidget::_setReplying(bool replying)
{
    _replying = replying;
    // The answer buttons are picked by object name, so another BusyButton below this widget, such
    // as Send, keeps its state.
    for (BusyButton *button : findChildren<BusyButton *>()) {
        if (button->objectName() == QStringLiteral("mockupAccept") || button->objectName() == QStringLiteral("mockupRefuse"))
            button->setEnabled(!replying);
    }
}

QCoro::Task<void> OrderMockupWidget::reply(SaleOrderMessage message, bool accepted)
{
    if (_replying || !_editable)
        co_return;
    QPointer<OrderMockupWidget> self(this);
    _setReplying(true);
    showFailure({});
    try {
        if (accepted)
            co_await orderManager().acceptMockupImages(message.attachments, message.resId);
        else
            co_await orderManager().refuseMockupImages(message.attachments, message.resId);
    } catch (const std::exception &error) {
        if (self) {
            qCWarning(self->log()).noquote() << "Mockup answer failed: " + QString::fromUtf8(error.what());
            self->_setReplying(false);
            self->showFailure(qorb::tr(QStringLiteral("Your answer could not be sent. Please try again.")));
        }
        co_return;
    }
    if (!self)
        co_return;
    // The flag is reset directly: the rebuild replaces the old buttons, and with _editable already
    // false the new bubbles offer none, even before the reload returns.
    _replying = false;
    _editable = false;
    rebuildThread();
    getMessages();
}

QCoro::Task<void> OrderMockupWidget::postMessage(QString text)
{
    co_await orderManager().createClientMockupMessage(_lineId, text);
}
