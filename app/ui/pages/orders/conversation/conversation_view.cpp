/*
 * Shows a conversation as one of three stacked pages (spinner, error text or thread) above an
 * input bar. Loading runs as a detached coroutine: getMessages() shows the spinner, _load() awaits
 * fetchMessages(), and rebuildThread() replaces the list and scrolls down. Sending awaits
 * postMessage() and then loads the whole conversation again. Because the widget can be destroyed
 * during any wait, the coroutines hold a QPointer and test it before touching members; a
 * generation counter discards outdated loads.
 */
#include "ui/pages/orders/conversation/conversation_view.h"
#include "ui/widgets/widget_disposal.h"

#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/forms/form_fields.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/progress_spinner.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr char32_t kMessage = 0xF27A;
constexpr char32_t kSend = 0xF1D8;
} // namespace

ConversationView::ConversationView(const char *logCategory, QWidget *parent)
    : QWidget(parent), _log(logCategory), _form(new Form(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *area = new QWidget(this);
    _stack = new QStackedLayout(area);
    _spinnerView = new QWidget(area);
    auto *spinnerLayout = new QVBoxLayout(_spinnerView);
    auto *spinner = new ProgressSpinner(40, _spinnerView);
    spinner->setObjectName(QStringLiteral("conversationSpinner"));
    spinner->setColor(AppTheme::tokens().brand);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _message = new QLabel(area);
    _message->setObjectName(QStringLiteral("conversationMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _scroll = new QScrollArea(area);
    _scroll->setObjectName(QStringLiteral("conversationThread"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setAccessibleName(qorb::tr(QStringLiteral("Messages")));
    _stack->addWidget(_spinnerView);
    _stack->addWidget(_message);
    _stack->addWidget(_scroll);
    layout->addWidget(area, 1);

    // Placed outside the stack, so a failed send is reported while the thread stays visible.
    _failure = new QLabel(this);
    _failure->setObjectName(QStringLiteral("conversationFailure"));
    _failure->setContentsMargins(20, 4, 20, 4);
    AppTheme::setRole(_failure, "fieldError");
    _failure->hide();
    layout->addWidget(_failure);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("conversationInputBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, Qt::white);
    bar->setPalette(barPalette);
    bar->setFixedHeight(50);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 0, 20, 0);
    // send() reads and clears the field under this same name, "message".
    _field = new FormTextInput(_form, QStringLiteral("message"), QVariant(), FormTextInput::Kind::text, bar);
    const QString label = qorb::tr(QStringLiteral("Enter your message..."));
    _field->lineEdit()->setPlaceholderText(label);
    _field->lineEdit()->setAccessibleName(label);
    _field->setLeadingIcon(kMessage);
    _field->lineEdit()->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #F5F5F5; border: 1px solid #BDBDBD; border-radius: 10px; padding: 6px; }"));
    _field->layout()->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(_field, 1);
    _send = new BusyButton(QStringLiteral("conversationSend"), bar);
    _send->setLabel(qorb::tr(QStringLiteral("Send")));
    _send->setIcon(AppTheme::glyphIcon(kSend, Qt::white, AppTheme::tokens().disabled));
    connect(_send, &QPushButton::clicked, this, [this] { qorb::runDetached(send(), QStringLiteral("send message")); });
    // Enter goes through the button's click(), which does nothing while the button is disabled, so
    // both ways of sending obey the same state.
    connect(_field->lineEdit(), &QLineEdit::returnPressed, _send, &QPushButton::click);
    barLayout->addWidget(_send);
    layout->addWidget(bar);
    // Nothing is loaded yet; the spinner stays until start() or getMessages() is called.
    _showState(State::loading);
}

ConversationView::~ConversationView() = default;

void ConversationView::start()
{
    // The desktop build has no producer for this stream.
    _push = firebase().pushMessagesSaleOrderChatterStream().listen([this](const PushMessage &) {
        qCDebug(_log) << "Conversation push message ignored";
    });
    getMessages();
}

QLineEdit *ConversationView::messageField() const
{
    return _field->lineEdit();
}

QString ConversationView::failureText() const
{
    // isHidden() reports only the label's own flag. isVisible() would also be false while the page
    // around it is not shown, and the text would be missed.
    return _failure->isHidden() ? QString() : _failure->text();
}

// An empty text hides the line, which is how send() clears an earlier failure.
void ConversationView::showFailure(const QString &text)
{
    _failure->setText(text);
    _failure->setVisible(!text.isEmpty());
}

void ConversationView::_showState(State state)
{
    _state = state;
    if (state == State::loading)
        _stack->setCurrentWidget(_spinnerView);
    else if (state == State::failed)
        _stack->setCurrentWidget(_message);
    else
        _stack->setCurrentWidget(_scroll);
}

void ConversationView::getMessages()
{
    _showState(State::loading);
    // Each load gets its own number. If loads 5 and 6 overlap, load 5 finds the counter at 6 when
    // it ends and drops its result, even if that is an error.
    qorb::runDetached(_load(++_generation), QStringLiteral("load conversation"));
}

QCoro::Task<void> ConversationView::_load(int generation)
{
    QPointer<ConversationView> self(this);
    // The error is only stored here, so that one check below covers success and failure before any
    // member is used.
    std::exception_ptr failure;
    try {
        co_await fetchMessages();
    } catch (...) {
        failure = std::current_exception();
    }
    // The order matters: _generation belongs to the widget and may be read only once self is known
    // to be alive.
    if (!self || generation != _generation)
        co_return;
    if (failure) {
        qCCritical(_log).noquote() << qorb::exceptionText(failure);
        _message->setText(qorb::tr(QStringLiteral("Unable to fetch data")));
        _showState(State::failed);
        co_return;
    }
    rebuildThread();
}

// Builds the new list completely before the old one is removed.
void ConversationView::rebuildThread()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("conversationList"));
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(20, 10, 20, 10);
    _list->setSpacing(0);
    for (QWidget *message : messageWidgets())
        _list->addWidget(message);
    // Takes up the spare height, so a short thread stays at the top instead of spreading out.
    _list->addStretch();
    // Must be read before the old list is taken out, since the bar's range depends on it.
    // Restoring it lets the scroll animation start from where the reader was, not from the top.
    const int keep = _scroll->verticalScrollBar()->value();
    // takeWidget() hands ownership back, so the old list has to be disposed of here.
    disposeWidget(_scroll->takeWidget());
    _scroll->setWidget(content);
    _scroll->verticalScrollBar()->setValue(keep);
    _showState(State::thread);
    emit threadShown();
    scrollToBottom();
}

void ConversationView::scrollToBottom()
{
    QPointer<ConversationView> self(this);
    // The wait gives the new list time to be laid out, so the bar's maximum is read afterwards.
    // The state is tested when the timer fires, because a reload may have brought the spinner back
    // by then.
    QTimer::singleShot(100, this, [self] {
        if (!self || self->_state != State::thread)
            return;
        QScrollBar *bar = self->_scroll->verticalScrollBar();
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(400);
        animation->setEasingCurve(QEasingCurve::InOutCubic);
        animation->setStartValue(bar->value());
        // The bar stops at its end.
        animation->setEndValue(bar->maximum() + 1000);
        connect(animation, &QPropertyAnimation::finished, self, [self] {
            if (self)
                emit self->scrolledToBottom();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QCoro::Task<void> ConversationView::send()
{
    // Keeps a direct call from posting a second time while the first is still running.
    if (_send->isBusy())
        co_return;
    _form->saveAndValidate();
    qCDebug(_log) << "Form values:" << _form->values();
    // A cleared or blank field sends nothing.
    const QString text = _form->value(QStringLiteral("message")).toString();
    if (text.trimmed().isEmpty())
        co_return;
    showFailure({});
    QPointer<ConversationView> self(this);
    bool sent = false;
    std::function<QCoro::Task<void>()> action = [this, text, &sent]() -> QCoro::Task<void> {
        // The inner lambda captures nothing and takes its values as parameters, which are copied
        // into the coroutine's own frame. Captures would live in the lambda object and could be
        // gone after a suspension. The flag it points to lies in the frame of send(), which is
        // waiting below.
        return [](ConversationView *view, QString message, bool *done) -> QCoro::Task<void> {
            co_await view->postMessage(message);
            *done = true;
        }(this, text, &sent);
    };
    try {
        co_await runWhileBusy(_send, std::move(action));
    } catch (const std::exception &error) {
        if (self) {
            qCWarning(_log).noquote() << "Message not sent: " + QString::fromUtf8(error.what());
            self->showFailure(qorb::tr(QStringLiteral("The message could not be sent. Please try again.")));
        }
        // The typed text stays in the field, so the user can try again.
        co_return;
    }
    // The flag is set only after postMessage() has completed, so the field is cleared and the
    // thread reloaded only for a message that was really posted.
    if (!self || !sent)
        co_return;
    _form->setValue(QStringLiteral("message"), QVariant());
    getMessages();
}
