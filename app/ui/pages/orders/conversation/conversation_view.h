#pragma once

// The frame shared by the order conversation and the mockup review: a thread that shows
// a spinner while it loads, "Unable to fetch data" when the load fails, or the messages
// with a scroll bar, scrolled to their end after every display; under it the input bar
// with the field "message" and Send. Send does nothing for a field never edited since the
// last send; while it runs the button is disabled; a failure is shown and keeps the text.

#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

class BusyButton;
class Form;
class FormTextInput;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

class ConversationView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, failed, thread };

    ~ConversationView() override;

    State state() const { return _state; }
    // Starts a new load; a load that a newer one replaced is dropped.
    void getMessages();
    QLineEdit *messageField() const;
    BusyButton *sendButton() const { return _send; }
    QString failureText() const;
    QScrollArea *threadArea() const { return _scroll; }
    // Sends the field's text (the Send button).
    QCoro::Task<void> send();

Q_SIGNALS:
    void threadShown();
    void scrolledToBottom();

protected:
    ConversationView(const char *logCategory, QWidget *parent);
    // Subscribes to the conversation pushes and starts the first load; call from the subclass.
    void start();
    // Loads the messages into the subclass; fails when the load fails.
    virtual QCoro::Task<void> fetchMessages() = 0;
    // One widget per loaded message, in order.
    virtual QList<QWidget *> messageWidgets() = 0;
    virtual QCoro::Task<void> postMessage(QString text) = 0;
    // Shows the loaded thread again without loading (after a change of the bubbles).
    void rebuildThread();
    void showFailure(const QString &text);
    void scrollToBottom();
    QLoggingCategory &log() { return _log; }

private:
    QCoro::Task<void> _load(int generation);
    void _showState(State state);

    QLoggingCategory _log;
    State _state = State::loading;
    int _generation = 0;
    QStackedLayout *_stack;
    QWidget *_spinnerView;
    QLabel *_message;
    QScrollArea *_scroll;
    QVBoxLayout *_list = nullptr;
    Form *_form;
    FormTextInput *_field;
    BusyButton *_send;
    QLabel *_failure;
    qorb::Subscription _push;
};
