/*
 * Shows the verdict on a return's repair claim above the conversation on its repair order, with a
 * one-line input below. The constructor builds the fixed parts once and starts the first load;
 * after that the thread area alone is swapped, through loading, failed and shown. Push messages
 * and successful sends both go through getMessages(), which numbers its loads so that a late
 * answer to an older one is dropped. The coroutines hold a QPointer to the widget and test it
 * after waiting, because the widget may be destroyed before the server answers.
 */
#include "ui/pages/returns/rma_repair_chat.h"

#include "flavors/flavor.h"
#include "logic/device/firebase_manager.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/pages/orders/conversation/chat_bubbles.h"
#include "ui/pages/returns/rma_state_data.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/view_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace ViewKit;

namespace {

const QColor kGrey = QColor::fromRgba(0xFF848484);
const QColor kRed(0xF4, 0x43, 0x36);
// Code points in the icon font. Those marked regular are drawn with AppTheme::IconStyle::regular;
// the other two go through iconFont() with its default style.
constexpr char32_t kDollar = 0xF155;
constexpr char32_t kSquareCheck = 0xF14A; // regular
constexpr char32_t kSquare = 0xF0C8;      // regular
constexpr char32_t kCircleCheck = 0xF058; // regular
constexpr char32_t kComment = 0xF27A;     // regular
constexpr char32_t kPaperPlane = 0xF1D8;

// The money glyph, crossed out when the claim costs nothing.
class MoneyIcon : public QWidget {
public:
    // The crossed property mirrors the painted state, so it can be read from outside without
    // looking at pixels.
    MoneyIcon(bool crossed, QWidget *parent = nullptr) : QWidget(parent), _crossed(crossed)
    {
        setObjectName(QStringLiteral("verdictMoney"));
        setProperty("crossed", crossed);
        setFixedSize(40, 40);
        AppTheme::markDecorative(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(AppTheme::tokens().text);
        p.setFont(AppTheme::iconFont(32));
        p.drawText(rect(), Qt::AlignCenter, AppTheme::iconText(kDollar, QStringLiteral("$")));
        // The stroke runs corner to corner, 6 px inside the 40 px square. Its round caps add half
        // the pen width, 2 px, so it still ends within the widget.
        if (_crossed) {
            p.setPen(QPen(AppTheme::tokens().text, 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(6, 6), QPointF(34, 34));
        }
    }

private:
    bool _crossed;
};

} // namespace

// The order matters towards the end: _updateSendButton() needs _field and _send, and getMessages()
// needs _scroll and _threadLayout, so both calls come after those members are set.
RmaRepairAndChatterWidget::RmaRepairAndChatterWidget(Rma rma, QWidget *parent)
    : QWidget(parent), _rma(std::move(rma))
{
    setObjectName(QStringLiteral("rmaRepairChat"));
    auto *layout = column(this);

    auto *content = new QWidget;
    auto *contentLayout = column(content);
    contentLayout->addWidget(_verdict());
    contentLayout->addSpacing(10);
    auto *heading = text(qorb::tr(QStringLiteral("Conversation thread")), 20, QFont::Bold, AppTheme::tokens().text);
    heading->setContentsMargins(20, 20, 20, 20);
    contentLayout->addWidget(heading);
    // This host stays for the widget's lifetime. _showThread() replaces the box inside it, which
    // leaves the verdict and the heading above untouched.
    auto *threadHost = new QWidget(content);
    _threadLayout = column(threadHost);
    contentLayout->addWidget(threadHost);
    contentLayout->addStretch();
    _scroll = scroller(content);
    _scroll->setObjectName(QStringLiteral("repairChatScroll"));
    // A scroll bar that is permanently there keeps the viewport width constant, so wrapped text
    // does not reflow when the thread grows or shrinks.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(_scroll, 1);

    _error = text(QString(), 12, QFont::Bold, kRed);
    _error->setObjectName(QStringLiteral("repairChatError"));
    _error->setContentsMargins(20, 4, 20, 0);
    _error->hide();
    layout->addWidget(_error);

    auto *bar = filled(Qt::white);
    bar->setObjectName(QStringLiteral("repairChatInput"));
    bar->setFixedHeight(50);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 4, 10, 4);
    const QString label = qorb::tr(QStringLiteral("Enter your message..."));
    _field = new QLineEdit(bar);
    _field->setObjectName(QStringLiteral("message"));
    _field->setPlaceholderText(label);
    _field->setAccessibleName(label);
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: #FAFAFA; border: 1px solid #BDBDBD; border-radius: 10px;"
                                         " padding: 6px 10px; } QLineEdit:focus { border-color: #F0A128; }"));
    barLayout->addWidget(glyph(kComment, 18, kGrey, AppTheme::IconStyle::regular));
    barLayout->addWidget(_field, 1);
    _send = new QToolButton(bar);
    _send->setObjectName(QStringLiteral("repairChatSend"));
    _send->setText(AppTheme::iconText(kPaperPlane, qorb::tr(QStringLiteral("Send"))));
    _send->setFont(AppTheme::iconFont(20));
    _send->setAccessibleName(qorb::tr(QStringLiteral("Send")));
    _send->setToolTip(qorb::tr(QStringLiteral("Send")));
    barLayout->addWidget(_send);
    layout->addWidget(bar);

    // send() is a coroutine and a slot cannot await it, so it is handed to runDetached with a name
    // for the task.
    connect(_send, &QToolButton::clicked, this, [this] { qorb::runDetached(send(), QStringLiteral("repair message")); });
    // Return goes through the button's click(), which does nothing while the button is disabled.
    // An empty field or a running send therefore ignores the key without a check of its own.
    connect(_field, &QLineEdit::returnPressed, _send, &QToolButton::click);
    connect(_field, &QLineEdit::textChanged, this, [this] { _updateSendButton(); });
    _updateSendButton();

    // The desktop build has no producer for this stream.
    _push = firebase().pushMessagesRmaRepairChatterStream().listen([this](const PushMessage &) { getMessages(); });
    // The first load. It runs before the widget is shown, so the thread starts out with the
    // spinner.
    getMessages();
}

// A return without a repair counts as not accepted. The verdict then shows the refusal texts with
// no reasons listed under them.
bool RmaRepairAndChatterWidget::isAccepted(const Rma &rma)
{
    return rma.repair && rma.repair->acceptedUnderWarranty;
}

QString RmaRepairAndChatterWidget::faqAddress()
{
    return F::websiteUrl() + QStringLiteral("/en/faqs");
}

// Builds the verdict once from the _rma copy taken at construction. Reloading the thread does not
// refresh it, so a changed decision needs a new widget.
QWidget *RmaRepairAndChatterWidget::_verdict()
{
    const bool accepted = isAccepted(_rma);
    auto *box = filled(QColor(0xEE, 0xEE, 0xEE));
    box->setObjectName(QStringLiteral("repairVerdict"));
    auto *layout = column(box, 20, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new MoneyIcon(accepted, box));
    const QString title = accepted ? qorb::tr(QStringLiteral("Accepted Under Warranty"))
                                   : qorb::tr(QStringLiteral("Not Accepted Under Warranty"));
    auto *titleLabel = text(title, 16, QFont::Bold, AppTheme::tokens().text, box);
    titleLabel->setObjectName(QStringLiteral("verdictTitle"));
    row->addWidget(titleLabel, 1);
    auto *check = glyph(accepted ? kSquareCheck : kSquare, 24, AppTheme::tokens().text, AppTheme::IconStyle::regular);
    check->setObjectName(QStringLiteral("verdictCheck"));
    check->setProperty("ticked", accepted);
    row->addWidget(check);
    layout->addLayout(row);
    layout->addSpacing(5);
    auto *explanation = text(accepted ? qorb::tr(QStringLiteral(
                                            "We are pleased to inform you that your claim has been accepted under "
                                            "warranty; the specific details regarding the next steps are provided on "
                                            "this APP."))
                                      : qorb::tr(QStringLiteral(
                                            "We regret to inform you that your claim has not been accepted under "
                                            "warranty; the specific reasons for this decision are provided below.")),
        11, QFont::Normal, kGrey, box);
    explanation->setObjectName(QStringLiteral("verdictExplanation"));
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    if (!accepted) {
        layout->addSpacing(20);
        auto *why = text(qorb::tr(QStringLiteral("Why this Claim is not covered by Warranty?")), 16, QFont::Bold,
            AppTheme::tokens().text, box);
        why->setObjectName(QStringLiteral("refusalHeading"));
        layout->addWidget(why);
        layout->addSpacing(10);
        // Both a missing repair and a missing reason list end up as an empty list, so the loop
        // below needs no further checks.
        const QList<RepairRefuseReason> reasons =
            _rma.repair ? _rma.repair->refuseReasons.value_or(QList<RepairRefuseReason>{}) : QList<RepairRefuseReason>{};
        for (int i = 0; i < reasons.size(); ++i) {
            auto *reason = new QWidget(box);
            reason->setObjectName(QStringLiteral("refusalReason"));
            // Row i takes (i + 1) * 200 ms: 200 for the first, 400 for the second, 600 for the
            // third. The slides start together, so the different durations make the rows settle
            // one after another. The property, the slide and the fade must use the same figure.
            reason->setProperty("slideMs", (i + 1) * 200);
            auto *reasonLayout = new QHBoxLayout(reason);
            reasonLayout->setContentsMargins(0, 0, 0, 10);
            auto *tick = glyph(kCircleCheck, 28, kRed, AppTheme::IconStyle::regular);
            tick->setFixedSize(48, 48);
            reasonLayout->addWidget(tick);
            auto *description = text(reasons[i].clientDescription, 14, QFont::Normal, AppTheme::tokens().text, reason);
            description->setWordWrap(true);
            reasonLayout->addWidget(description, 1);
            layout->addWidget(reason);
            // Slides in from the right through its layout margin, so the layout keeps its place.
            auto *slide = new QVariantAnimation(reason);
            slide->setStartValue(300);
            slide->setEndValue(0);
            slide->setDuration((i + 1) * 200);
            slide->setEasingCurve(QEasingCurve::OutCubic);
            // The row is the context object, so the connection ends with it. The captured layout
            // belongs to that row and cannot be used after it is gone.
            connect(slide, &QVariantAnimation::valueChanged, reason, [reasonLayout](const QVariant &value) {
                reasonLayout->setContentsMargins(value.toInt(), 0, 0, 10);
            });
            // Puts the row at the slide's start value before the animation runs, so it does not
            // first appear in its final place.
            reasonLayout->setContentsMargins(300, 0, 0, 10);
            fadeIn(reason, (i + 1) * 200);
            // The animation deletes itself when it finishes; if the row goes first, it is deleted
            // as the row's child.
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    auto *terms = new HtmlView(box);
    terms->setObjectName(QStringLiteral("warrantyTerms"));
    terms->setAccessibleName(qorb::tr(QStringLiteral("Warranty Terms")));
    terms->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; }"));
    terms->document()->setDefaultStyleSheet(QStringLiteral("* { font-size: 11px; color: #848484; }"));
    // Escaped once for both uses below, inside the href attribute and as the visible link text.
    const QString address = faqAddress().toHtmlEscaped();
    // The {link} placeholder is replaced by ready markup, so a translation has to keep it or the
    // address disappears from the sentence.
    terms->setHtml(QStringLiteral("<p style=\"font-size: 11px; color: #848484;\">")
                   + qorb::tr(QStringLiteral("P.S. You can check the complete Warranty Terms on: {link}."),
                       {{QStringLiteral("link"), QStringLiteral("<br><a href=\"") + address + QStringLiteral("\">")
                                                     + address + QStringLiteral("</a>")}})
                   + QStringLiteral("</p>"));
    // The height does not follow the content, so a longer translation or a larger font needs a
    // larger value here.
    terms->setFixedHeight(48);
    connect(terms, &HtmlView::linkRefused, this, [this](const QUrl &url) {
        qCWarning(_log).noquote() << "Could not launch " + url.toString();
    });
    layout->addSpacing(10);
    layout->addWidget(terms);
    return box;
}

// Switches to the spinner first, which also records the scroll position, then starts _load() with
// a fresh generation. The returned task is dropped: a QCoro task starts at once and runs on
// without its handle, so _load() has to deal with its own errors.
void RmaRepairAndChatterWidget::getMessages()
{
    _showThread(Thread::loading);
    _load(QPointer<RmaRepairAndChatterWidget>(this), _rma.repairOrderId, ++_generation);
}

// Static, with its inputs as parameters, so nothing in the coroutine depends on a live widget
// except through self. Example: two quick calls get generations 1 and 2; when the answer to 1
// arrives, _generation is already 2 and it is discarded, whichever answer comes first.
QCoro::Task<void> RmaRepairAndChatterWidget::_load(QPointer<RmaRepairAndChatterWidget> self, qint64 repairId,
                                                    int generation)
{
    // Stays empty when the load fails. An empty list is a successful answer and shows a thread
    // without bubbles, not the failure text.
    std::optional<QList<ChatterMessage>> messages;
    try {
        messages = co_await rmaManager().getRepairChat(repairId);
    } catch (const std::exception &error) {
        if (self)
            qCWarning(self->_log).noquote() << "Repair conversation not loaded: " + QString::fromUtf8(error.what());
    }
    // A later load wins.
    if (!self || self->_generation != generation)
        co_return;
    if (messages)
        self->_showThread(Thread::shown, *messages);
    else
        self->_showThread(Thread::failed);
}

// Replaces the thread box with one for the given state. The scroll position is recorded on loading
// alone and reused for the following shown or failed state. Example: at 400 in a box 600 px tall,
// the spinner box is at least 600 px tall and the finished thread is set back to 400.
void RmaRepairAndChatterWidget::_showThread(Thread state, const QList<ChatterMessage> &messages)
{
    // No automatic scrolling: the position before the reload survives it, and the spinner
    // keeps the old thread's height meanwhile.
    if (state == Thread::loading)
        _keptScroll = _scroll->verticalScrollBar()->value();
    const int position = _keptScroll;
    const int oldHeight = _threadBox ? _threadBox->height() : 0;
    _thread = state;
    // Loading and failed pass no messages, so the count drops to 0 during a reload.
    _messageCount = int(messages.size());
    if (_threadBox) {
        _threadLayout->removeWidget(_threadBox);
        // Deletion waits for the event loop, so a call that comes from inside the old box does not
        // destroy it while its code is still running.
        _threadBox->deleteLater();
    }
    _threadBox = new QWidget;
    auto *layout = column(_threadBox, 0, 0);
    layout->setContentsMargins(20, 0, 20, 10);
    if (state == Thread::loading) {
        // On the first load there is no old box and oldHeight is 0, so 80 px is the floor that
        // gives the spinner room.
        _threadBox->setMinimumHeight(std::max(80, oldHeight));
        auto *spinner = new ProgressSpinner(32, _threadBox);
        spinner->setObjectName(QStringLiteral("repairChatSpinner"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (state == Thread::failed) {
        auto *failed = text(qorb::tr(QStringLiteral("Unable to fetch data")), 14, QFont::Normal, kGrey, _threadBox);
        failed->setObjectName(QStringLiteral("repairChatFailed"));
        layout->addWidget(failed, 0, Qt::AlignCenter);
    } else {
        for (const ChatterMessage &message : messages)
            layout->addWidget(new ChatMessageWithImagePreviewWidget(message, _threadBox));
    }
    _threadLayout->addWidget(_threadBox);
    // Waits one turn of the event loop, because the scroll bar clamps a value to its current range
    // and that range is updated only after the new box is laid out. With _scroll as context, the
    // timer does not fire once the scroll area is gone.
    QTimer::singleShot(0, _scroll, [scroll = _scroll, position] { scroll->verticalScrollBar()->setValue(position); });
    Q_EMIT threadChanged();
}

// Has to run after each change of _sending or of the text. The text is not trimmed, so spaces
// alone enable the button.
void RmaRepairAndChatterWidget::_updateSendButton()
{
    _send->setEnabled(!_sending && !_field->text().isEmpty());
}

// Posts a copy of the text taken before the wait, then reloads the thread on success or shows the
// error label on failure. The button and the field are locked in between.
QCoro::Task<void> RmaRepairAndChatterWidget::send()
{
    const QString message = _field->text();
    // Logs the length and leaves the customer's text out of the log.
    qCDebug(_log) << "Repair message form, message length:" << message.size();
    // send() is public, so it repeats the button's condition for callers that do not go through
    // the button.
    if (_sending || message.isEmpty())
        co_return;
    QPointer<RmaRepairAndChatterWidget> self(this);
    _sending = true;
    _error->hide();
    _updateSendButton();
    // The text cannot change during the wait, so the clear() after success removes exactly what
    // was posted, and after a failure the same text is ready to be sent again.
    _field->setReadOnly(true);
    bool sent = false;
    try {
        co_await rmaManager().createClientRepairMessage(_rma.repairOrderId, message);
        sent = true;
    } catch (const std::exception &error) {
        if (self)
            qCWarning(self->_log).noquote() << "Repair message not sent: " + QString::fromUtf8(error.what());
    }
    // The widget may have been destroyed during the wait. Members must not be touched before this
    // test.
    if (!self)
        co_return;
    _sending = false;
    _field->setReadOnly(false);
    if (sent) {
        _field->clear();
        // The new message is not added locally; it appears when the reloaded thread contains it.
        getMessages();
    } else {
        _error->setText(qorb::tr(QStringLiteral("Your message could not be sent. Please try again.")));
        _error->show();
    }
    // Needed for the failure path: the text did not change, so no textChanged signal re-enables
    // the button.
    _updateSendButton();
}

RmaRepairChatPage::RmaRepairChatPage(const Rma &rma, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rmaRepairChatPage"));
    setAccessibleName(title(rma));
    auto *layout = column(this);
    auto *bar = filled(AppTheme::tokens().surfaceMuted);
    auto *barLayout = column(bar);
    barLayout->setContentsMargins(20, 12, 20, 12);
    auto *heading = text(title(rma), 20, QFont::Bold, AppTheme::tokens().text, bar);
    heading->setObjectName(QStringLiteral("repairChatTitle"));
    barLayout->addWidget(heading);
    layout->addWidget(bar);
    // Takes its own copy of the return, so the caller's rma need not outlive this constructor.
    _body = new RmaRepairAndChatterWidget(rma, this);
    layout->addWidget(_body, 1);
}

// Also used for the accessible name. A return named R1 with the operation Repair gives "R1 -
// Repair", with the operation translated.
QString RmaRepairChatPage::title(const Rma &rma)
{
    return rma.name + QStringLiteral(" - ") + RmaStateData::operationText(rma.operationName);
}
