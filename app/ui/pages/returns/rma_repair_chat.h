#pragma once

// Usage:
//   PageLinks::openRepairChat(this, rma);   // "rma_repair_chat", titled "<name> - <operation>"
// The verdict on a return's repair claim (accepted under warranty or not, with the
// refusal reasons and the warranty terms) and the conversation on its repair order
// (bubbles with image attachments shown inline) with a one-line input. The thread keeps
// its scroll position when it reloads.

#include "model/chatter_message.h"
#include "model/rma.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class RmaRepairAndChatterWidget : public QWidget {
    Q_OBJECT
public:
    enum class Thread { loading, failed, shown };

    explicit RmaRepairAndChatterWidget(Rma rma, QWidget *parent = nullptr);

    // Starts a new load of the thread (a later load wins) and returns at once.
    void getMessages();
    // Posts the field's text; nothing for an empty field. The text stays when it fails.
    QCoro::Task<void> send();

    static bool isAccepted(const Rma &rma);
    static QString faqAddress();

    Thread thread() const { return _thread; }
    int messageCount() const { return _messageCount; }
    bool isSending() const { return _sending; }
    QLineEdit *field() const { return _field; }
    QToolButton *sendButton() const { return _send; }
    QScrollArea *scrollArea() const { return _scroll; }
    QLabel *errorLabel() const { return _error; }

Q_SIGNALS:
    void threadChanged();

private:
    static QCoro::Task<void> _load(QPointer<RmaRepairAndChatterWidget> self, qint64 repairId, int generation);
    QWidget *_verdict();
    void _showThread(Thread state, const QList<ChatterMessage> &messages = {});
    void _updateSendButton();

    QLoggingCategory _log{"qorb.ui.rma_repair_chat"};
    Rma _rma;
    Thread _thread = Thread::loading;
    int _messageCount = 0;
    int _generation = 0;
    int _keptScroll = 0;
    bool _sending = false;
    QScrollArea *_scroll;
    QVBoxLayout *_threadLayout;
    QWidget *_threadBox = nullptr;
    QLineEdit *_field;
    QToolButton *_send;
    QLabel *_error;
    qorb::Subscription _push;
};

// The repair conversation screen: a title bar over the widget.
class RmaRepairChatPage : public QWidget {
    Q_OBJECT
public:
    explicit RmaRepairChatPage(const Rma &rma, QWidget *parent = nullptr);
    static QString title(const Rma &rma);
    RmaRepairAndChatterWidget *body() const { return _body; }

private:
    RmaRepairAndChatterWidget *_body;
};
