/*
 * Shows the retake of a whole order: the blocks of its lines, and an action row with the received
 * counts, notes and the two buttons. What the row displays is set in _update(), from the retake
 * manager's completion status and the flags _completing and _completionUnconfirmed. The coroutines
 * refresh() and complete() change these flags and call _update() afterwards; a refresh doesn't
 * start while a completion runs. When a completion ends in an exception, its outcome is unknown,
 * and the button stays disabled until a refresh succeeds. A confirmed completion leads to an alert
 * and then closes the wizard.
 */
#include "ui/pages/retakes/retake_process_overview.h"

#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "platform/detached_task.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/pages/retakes/retake_medias_widget.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRetakeOverview, "qorb.retake.overview")

namespace {

QLabel *paragraph(const QString &text, const QString &name, const QColor &color)
{
    auto *label = ViewKit::text(text, 15, QFont::Normal, color);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// The key is read as Latin-1, so it must not contain characters beyond that set.
QString countText(const char *key, int received, int total)
{
    return qorb::tr(QString::fromLatin1(key), {{QStringLiteral("received"), QString::number(received)},
                                              {QStringLiteral("total"), QString::number(total)}});
}

} // namespace

// The labels and buttons start without a parent and get one from the layouts. The action row isn't
// added to this widget's layout; it stays a separate widget, which the destructor deletes.
RetakeProcessOverview::RetakeProcessOverview(QWidget *parent)
    : QWidget(parent), _blocks(new QVBoxLayout),
      _photos(paragraph(QString(), QStringLiteral("retake-photos-received"), AppTheme::tokens().text)),
      _files(paragraph(QString(), QStringLiteral("retake-files-received"), AppTheme::tokens().text)),
      _incomplete(paragraph(qorb::tr(QStringLiteral("Complete the requested captures and uploads.")),
                            QStringLiteral("retake-incomplete"), AppTheme::tokens().textMuted)),
      _unconfirmed(paragraph(qorb::tr(QStringLiteral("Completion not confirmed. Check the connection and refresh "
                                                     "before retrying. An earlier request may still be processing.")),
                             QStringLiteral("retake-unconfirmed"), AppTheme::tokens().error)),
      _refresh(new QPushButton(qorb::tr(QStringLiteral("Refresh status")))), _complete(new QPushButton),
      _actions(new QWidget)
{
    setObjectName(QStringLiteral("retake-process-overview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    layout->addWidget(paragraph(
        qorb::tr(QStringLiteral("Replace only the requested photos and files, then complete the retake for the whole order.")),
        QStringLiteral("retake-introduction"), AppTheme::tokens().text));
    _blocks->setContentsMargins(0, 0, 0, 0);
    _blocks->setSpacing(24);
    layout->addLayout(_blocks);
    layout->addStretch(1);

    _actions->setObjectName(QStringLiteral("retake-actions"));
    _actions->setAutoFillBackground(true);
    auto *actions = new QVBoxLayout(_actions);
    actions->setContentsMargins(16, 8, 16, 8);
    actions->setSpacing(8);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(16);
    // paragraph() turns word wrap on; the two counts stand side by side and are kept on one line.
    for (QLabel *count : {_photos, _files}) {
        count->setFont(AppTheme::font(16, QFont::DemiBold));
        count->setWordWrap(false);
        counts->addWidget(count);
    }
    counts->addStretch(1);
    actions->addLayout(counts);
    actions->addWidget(_incomplete);
    actions->addWidget(_unconfirmed);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _refresh->setObjectName(QStringLiteral("retake-refresh-status"));
    _refresh->setAccessibleName(_refresh->text());
    _refresh->setFlat(true);
    connect(_refresh, &QPushButton::clicked, this, [this] { qorb::runDetached(refresh(), QStringLiteral("retake refresh")); });
    buttons->addWidget(_refresh);
    _complete->setObjectName(QStringLiteral("complete-retake"));
    AppTheme::setRole(_complete, "primary");
    _complete->setMinimumHeight(44);
    connect(_complete, &QPushButton::clicked, this, [this] { qorb::runDetached(complete(), QStringLiteral("complete retake")); });
    buttons->addWidget(_complete);
    buttons->addStretch(1);
    actions->addLayout(buttons);

    // The count labels and the complete button were created without text, so _update() fills them
    // before the first refresh has answered.
    _completionSubscription = retakeManager().completion().listen([this](const RetakeCompletionStatus &) { _update(); });
    _update();
    // Asks for the status right away instead of waiting for the first timer interval. A tick that
    // arrives while a refresh is still running is dropped by refresh() itself.
    qorb::runDetached(refresh(), QStringLiteral("retake refresh"));
    _refreshTimer.setInterval(kRefreshInterval);
    connect(&_refreshTimer, &QTimer::timeout, this, [this] { qorb::runDetached(refresh(), QStringLiteral("retake refresh")); });
    _refreshTimer.start();
}

// Nothing in this class makes the action row a child of this widget, so it is deleted explicitly.
// The labels and buttons in it are its children and go with it.
RetakeProcessOverview::~RetakeProcessOverview()
{
    delete _actions.data();
}

// Puts the blocks in the given order and moves only those out of place: from A, B to B, A, B is
// taken from 1 and inserted at 0, after which A is already at 1. A block that isn't in the list is
// not taken out here.
void RetakeProcessOverview::setBlocks(const QList<RetakeMediasWidget *> &blocks)
{
    for (int i = 0; i < blocks.size(); ++i) {
        const int at = _blocks->indexOf(blocks[i]);
        if (at != i) {
            if (at >= 0)
                _blocks->removeWidget(blocks[i]);
            _blocks->insertWidget(i, blocks[i]);
        }
        blocks[i]->show();
    }
}

void RetakeProcessOverview::_update()
{
    const RetakeCompletionStatus status = retakeManager().completion().value();
    _photos->setText(countText(QORB_TR_KEY("Photos: {received} / {total} received"), status.photosReceived, status.photosTotal));
    _files->setText(countText(QORB_TR_KEY("Files: {received} / {total} received"), status.filesReceived, status.filesTotal));
    // Equal counts are not enough to hide the note: with 3 of 3 photos and 2 of 2 files it still
    // shows until the status is ready.
    _incomplete->setVisible(!status.ready || status.photosReceived != status.photosTotal
                            || status.filesReceived != status.filesTotal);
    // Either source is enough: a failed call made from here or a failure reported in the status
    // itself.
    _unconfirmed->setVisible(_completionUnconfirmed || status.failed);
    _refresh->setEnabled(!_completing);
    _complete->setText(_completing ? qorb::tr(QStringLiteral("Completing retake…"))
                                   : qorb::tr(QStringLiteral("Complete retake")));
    _complete->setAccessibleName(_complete->text());
    // The status must allow completion, none may be running, and the outcome of an earlier one
    // must not be in doubt, so that the same request isn't sent twice unawares.
    _complete->setEnabled(status.canComplete() && !_completing && !_completionUnconfirmed);
}

// Called by the constructor, the timer and the button; a call that overlaps a running refresh or
// completion returns without doing anything.
QCoro::Task<void> RetakeProcessOverview::refresh()
{
    if (_refreshing || _completing)
        co_return;
    _refreshing = true;
    // Taken before the await, because the widget can be destroyed while the answer is outstanding;
    // after that no member may be used.
    QPointer<RetakeProcessOverview> self(this);
    bool failed = false;
    try {
        co_await retakeManager().refreshCompletion();
    } catch (...) {
        failed = true;
        qCWarning(lcRetakeOverview).noquote() << "refreshing the retake status failed:"
                                              << qorb::exceptionText(std::current_exception());
    }
    if (!self)
        co_return;
    // Assigned in both cases: success clears the doubt left by a failed completion, failure raises
    // it and disables the complete button.
    _completionUnconfirmed = failed;
    _refreshing = false;
    _update();
}

// Sends the completion and tells three outcomes apart: true is done, false is an answer without
// completion, and an empty optional means the call threw.
QCoro::Task<void> RetakeProcessOverview::complete()
{
    if (_completing)
        co_return;
    // Set before the first await and shown at once, so both buttons are disabled while the request
    // runs.
    _completing = true;
    _update();
    QPointer<RetakeProcessOverview> self(this);
    std::optional<bool> completed;
    try {
        completed = co_await retakeManager().completeRetake();
    } catch (...) {
        qCWarning(lcRetakeOverview).noquote() << "completing the retake failed:"
                                              << qorb::exceptionText(std::current_exception());
    }
    if (!self)
        co_return;
    _completing = false;
    // Only the thrown case leaves the outcome open, since the request may have arrived all the
    // same. A plain false is a definite answer and doesn't block another try.
    if (!completed)
        _completionUnconfirmed = true;
    _update();
    if (!completed || !*completed)
        co_return;
    auto *done = new WizardAlert(qorb::tr(QStringLiteral("Retake done")),
                                 qorb::tr(QStringLiteral("Replacement media received. Please wait for the team to review them.")),
                                 {{QStringLiteral("retake-done-ok"), qorb::tr(QStringLiteral("Ok")), true}});
    done->setObjectName(QStringLiteral("retake-done"));
    // The dialog's result is ignored, so dismissing the alert closes the wizard just as its button
    // does. The widget may go while the alert is open, hence the second check.
    co_await openDialog<QVariant>(this, done, {.isDismissible = true});
    if (self)
        self->_closeWizard();
}

// Pops only when the current page contains this widget. Without a navigator, or with another page
// on top, nothing is closed, so a foreign page is never popped by mistake.
void RetakeProcessOverview::_closeWizard()
{
    Navigator *navigator = Navigator::of(this);
    QWidget *top = navigator ? navigator->currentPage() : nullptr;
    if (top && top->isAncestorOf(this))
        navigator->pop(QVariant(true));
}
