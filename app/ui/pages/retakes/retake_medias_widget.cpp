/*
 * Builds the widgets for one order line with rejected photos or files and keeps them current.
 * Completion updates from the retake manager lead to rebuild(), which reads the line afresh,
 * compares each step's _look() with the text stored in _stepCards and replaces the cards that
 * differ. A card's buttons pass the step's present state to the coroutines _retakePhotos() and
 * _retryUploads(), which rebuild once they resume. Those are static and carry a QPointer, because
 * the widget may be destroyed while they are suspended. The _retrying flag blocks a second retry
 * and is part of the look, so switching it renews the cards.
 */
#include "ui/pages/retakes/retake_medias_widget.h"

#include "logic/retakes/order_retake_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "logic/uploads/step_media/order_step_media_retake_manager.h"
#include "logic/uploads/step_media/step_media_upload_task.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "platform/wake_lock.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/press_hold.h"
#include "ui/widgets/upload_progress_view.h"
#include "ui/widgets/view_kit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRetakeBlock, "qorb.retake.block")

namespace {

constexpr char32_t cameraIcon = 0xF030;

// A missing title is turned into an empty one first, so both cases end in the same translated
// fallback.
QString stepTitle(const OrderWizardDataStep &step)
{
    const QString title = step.title.value_or(QString());
    return title.isEmpty() ? qorb::tr(QStringLiteral("Photos")) : title;
}

// Each comparison adds 0 or 1: the statuses done, pending, done give 2.
int doneCount(const OrderWizardDataStep &step)
{
    int done = 0;
    for (const auto &media : step.medias)
        done += media.status == MediaStatus::done;
    return done;
}

// False for a step without media, so its card gets neither of the two buttons.
bool anyMedia(const OrderWizardDataStep &step, std::initializer_list<MediaStatus> statuses)
{
    for (const auto &media : step.medias)
        for (MediaStatus status : statuses)
            if (media.status == status)
                return true;
    return false;
}

QString photosCount(int received, int total)
{
    return qorb::tr(QStringLiteral("Photos: {received} / {total} received"),
                    {{QStringLiteral("received"), QString::number(received)},
                     {QStringLiteral("total"), QString::number(total)}});
}

QLabel *wrappedText(const QString &text, int size, QFont::Weight weight, const QColor &color)
{
    auto *label = ViewKit::text(text, size, weight, color);
    label->setWordWrap(true);
    return label;
}

// The first control inside `box` that Tab reaches, along its window's chain.
QWidget *firstTabStop(QWidget *box)
{
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // its start.
    QWidget *start = box->window();
    for (QWidget *w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (box->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    // Null tells rebuild() that there is nothing to put the photo buttons in front of.
    return nullptr;
}

} // namespace

// The parameter is moved into _line, so the body reads the member. _line stays as it was at
// construction and serves line() as the fallback. The slots and the progress view are created
// before the first rebuild(), which works with both.
RetakeMediasWidget::RetakeMediasWidget(SaleOrderLineRetakeInfo line, QString subject, QWidget *parent)
    : QWidget(parent), _line(std::move(line)), _subject(std::move(subject)),
      _wakeLock(std::make_unique<qorb::WakeLock>()), _cards(new QVBoxLayout)
{
    setObjectName(QStringLiteral("retake-line-%1").arg(_line.id));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    _cards->setContentsMargins(0, 0, 0, 0);
    // The photos come before the file slots in the widget tree too, which the slots' list
    // follows for Tab.
    auto *photos = new QWidget(this);
    photos->setObjectName(QStringLiteral("retake-line-photos"));
    photos->setLayout(_cards);
    layout->addWidget(photos);

    auto &uploads = orderProcessFileUploadManager();
    // Without rejected slots _slots stays null, and rebuild() then leaves the Tab order as it is.
    if (!_line.rejectedFileSlotIds.isEmpty()) {
        const qint64 lineId = _line.id;
        qorb::runDetached(uploads.refresh(lineId), QStringLiteral("rejected slots"));
        QPointer<RetakeMediasWidget> self(this);
        OrderProcessFileUploadSlots::Fields fields;
        fields.uploads = OrderProcessFileUploadObservables::ofLine(uploads, lineId);
        fields.slotIds = QSet<qint64>(_line.rejectedFileSlotIds.cbegin(), _line.rejectedFileSlotIds.cend());
        fields.embedded = true;
        fields.onSelectFile = [self, lineId](ExecutionSlot slot, QStringList extensions) {
            return _selectRejectedFile(self, lineId, std::move(slot), std::move(extensions));
        };
        // Captures the line id alone, so submitting doesn't depend on this widget still being
        // alive.
        fields.onSubmit = [lineId](ExecutionSlot slot) {
            return orderProcessFileUploadManager().submitSelected(lineId, std::move(slot));
        };
        // The Retry of a failed read.
        fields.onRefresh = [lineId] { return orderProcessFileUploadManager().refresh(lineId); };
        _slots = new OrderProcessFileUploadSlots(std::move(fields), this);
        layout->addWidget(_slots);
    }

    // The filter asks for the scope only once the task is known to be a step media upload, and
    // drops uploads outside the retake scope.
    _progress = new UploadProgressView(
        orderStepMediaManager().uploadsUpdatesStream(),
        [](const qorb::TransferTask &task) {
            return isStepMediaUploadTask(task) && scopeOf(task) == MediaUploadReconciliationScope::retake;
        },
        UploadProgressView::Form::plain, {}, this);
    _progress->setSubject(_subject);
    layout->addWidget(_progress);

    _completionSubscription = retakeManager().completion().listen([this](const RetakeCompletionStatus &) { rebuild(); });
    rebuild();
}

// Defined here because the header only declares qorb::WakeLock, and the unique_ptr needs the
// complete type to delete it.
RetakeMediasWidget::~RetakeMediasWidget() = default;

// One true flag is enough, and so is one rejected slot when all flags are false.
bool RetakeMediasWidget::needsBlock(const SaleOrderLineRetakeInfo &line)
{
    for (bool need : line.stepNeedRetakes)
        if (need)
            return true;
    return !line.rejectedFileSlotIds.isEmpty();
}

// Without the test for emptiness a step with no media would compare 0 with 0 and pass as complete.
bool RetakeMediasWidget::photoComplete(const OrderWizardDataStep &step)
{
    return !step.medias.isEmpty() && doneCount(step) == step.medias.size();
}

// The status comes last and is never left out, so the text has at least one line; two reasons,
// additional information and the status make four. _look() includes this text, so a changed reason
// renews the card.
QString RetakeMediasWidget::mediaText(const OrderWizardDataStepMedia &media)
{
    QStringList lines;
    for (const auto &reason : media.retakeReasons)
        lines << reason.name;
    if (media.retakeAdditionalInfo && !media.retakeAdditionalInfo->isEmpty())
        lines << *media.retakeAdditionalInfo;
    lines << qorb::tr(QString::fromLatin1(toString(media.status)));
    return lines.join(QLatin1Char('\n'));
}

// Returns a copy, so the caller's line doesn't change under it when the manager publishes new
// lines. The stored copy is used both when no lines are available and when the list no longer has
// this id.
SaleOrderLineRetakeInfo RetakeMediasWidget::line() const
{
    if (const auto &lines = retakeManager().retakeLines().value()) {
        for (const auto &shown : *lines)
            if (shown.id == _line.id)
                return shown;
    }
    return _line;
}

QString RetakeMediasWidget::_named(const QString &label, const QString &what) const
{
    QString name = label + QLatin1Char(' ') + what;
    if (!_subject.isEmpty())
        name += QLatin1Char(' ') + _subject;
    return name;
}

// Brings the cards in line with the present state of the order line. Cards are matched by key,
// reused when their look is equal, and put in the order of the steps; Tab order and focus are
// repaired only if a card was built or moved.
void RetakeMediasWidget::rebuild()
{
    // When the rebuild is deferred, this call ends here and the callback runs the whole method
    // again, with a fresh read of the line.
    if (PressHold::defer(this, [self = QPointer(this)] {
            if (self)
                self->rebuild();
        }))
        return;
    const SaleOrderLineRetakeInfo current = line();
    // A retake upload that finished but failed after all (the backend lacks it) is not counted.
    if (const auto &lines = retakeManager().retakeLines().value(); lines && _progress) {
        // Failed ids are gathered from the steps of all lines, not just this one, because the
        // progress view's filter doesn't distinguish lines.
        QSet<QString> failed;
        for (const auto &shown : *lines)
            for (const auto &step : shown.retakeSteps)
                for (const auto &media : step.medias)
                    if (media.status == MediaStatus::error && media.lineMediaId)
                        failed.insert(QString::number(*media.lineMediaId));
        _progress->forgetFinished(failed);
    }
    // The control that has the focus keeps it when its card is built again.
    QWidget *focused = QApplication::focusWidget();
    // The name is remembered instead of the pointer, since the focused button may be replaced
    // below. Button names contain the step id, so the new button can be found by the same name.
    const QString focusName = focused && _cardsContent && _cardsContent->isAncestorOf(focused) ? focused->objectName()
                                                                                               : QString();
    if (!_cardsContent) {
        _cardsContent = new QWidget;
        auto *column = new QVBoxLayout(_cardsContent);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        _cards->addWidget(_cardsContent);
    }
    auto *column = static_cast<QVBoxLayout *>(_cardsContent->layout());
    // A card that would show the same keeps its widgets: a read that changed nothing, or
    // changed another step, leaves its buttons, their focus and their accessible objects alone.
    bool changed = false;
    // take() below removes each matched card from _stepCards, so what is left there after the loop
    // belongs to steps that have gone.
    QMap<qint64, StepCard> kept;
    for (qsizetype i = 0; i < current.retakeSteps.size(); ++i) {
        const OrderWizardDataStep &step = current.retakeSteps[i];
        // Steps without an id get negative keys from their position, so they stay distinct: index
        // 0 gives -1, index 2 gives -3.
        const qint64 key = step.id.value_or(-1 - i);
        const QString look = _look(step);
        StepCard card = _stepCards.take(key);
        // The widget is null for a key not seen before and also for a card that was destroyed
        // elsewhere; both are built anew.
        if (!card.widget || card.look != look) {
            if (card.widget) {
                // Hidden at once so that the old and new card don't show together. Deletion has to
                // wait, because a click on this card's own retry button can lead here while its
                // signal is still being delivered.
                card.widget->hide();
                card.widget->deleteLater();
            }
            card = {_card(step), look};
            changed = true;
        }
        // A new card has index -1 and is simply inserted. A replaced card keeps its place in the
        // layout until it is deleted, so later cards move too: from A, B, the new A goes to 0, the
        // old one slips to 1, and B, now found at 2, is put back at 1.
        if (column->indexOf(card.widget) != i) {
            column->removeWidget(card.widget);
            column->insertWidget(int(i), card.widget);
            changed = true;
        }
        // Shown at once (a layout shows it only later): its buttons take a press straight away.
        if (_cardsContent->isVisible() && card.widget->isHidden())
            card.widget->show();
        kept.insert(key, card);
    }
    // Dropping a card doesn't count as a change: no control was added, so the Tab order of the
    // others still holds.
    for (const StepCard &gone : std::as_const(_stepCards)) {
        if (gone.widget) {
            gone.widget->hide();
            gone.widget->deleteLater();
        }
    }
    _stepCards = kept;
    _cardsContent->setVisible(!current.retakeSteps.isEmpty());
    if (!changed)
        return;
    // New controls join the end of the window's Tab chain: the photos' go back before the
    // file slots below them.
    if (QWidget *slotsStart = _slots ? firstTabStop(_slots) : nullptr) {
        // Each photo control is chained behind the one before it, starting from whatever preceded
        // the first slot control. With P before slot S and new buttons A and B at the end, the
        // result is P, A, B, S.
        QWidget *previous = slotsStart->previousInFocusChain();
        for (QWidget *w : _cardsContent->findChildren<QWidget *>()) {
            if (w->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(previous, w);
                previous = w;
            }
        }
    }
    // Nothing is found when the rebuilt card no longer has that button, for example "Retake
    // photos" once no item is pending.
    if (!focusName.isEmpty()) {
        if (auto *again = _cardsContent->findChild<QWidget *>(focusName); again && !again->hasFocus())
            again->setFocus(Qt::OtherFocusReason);
    }
}

// Has to cover whatever _card() shows or decides by; a detail missing here would leave an outdated
// card in place. The status number is included besides its text because it selects the buttons,
// and the media id because it is part of an object name. The separator keeps neighbouring parts
// apart, so "ab", "c" differs from "a", "bc".
QString RetakeMediasWidget::_look(const OrderWizardDataStep &step) const
{
    const QChar unit(0x1f);
    QStringList parts{stepTitle(step), photosCount(doneCount(step), int(step.medias.size())),
                      qorb::tr(QStringLiteral("Retake photos")), qorb::tr(QStringLiteral("Retry uploads")),
                      _retrying ? QStringLiteral("retrying") : QString()};
    for (const auto &media : step.medias)
        parts << media.title.value_or(QString()) << QString::number(media.lineMediaId.value_or(-1)) << mediaText(media)
              << QString::number(int(media.status));
    return parts.join(unit);
}

// A step without an id can't be looked up, so the copy captured when the card was built is used.
OrderWizardDataStep RetakeMediasWidget::_currentStep(const OrderWizardDataStep &step) const
{
    if (step.id) {
        for (const auto &current : line().retakeSteps) {
            if (current.id == step.id)
                return current;
        }
    }
    return step;
}

// Builds the card without a parent; inserting it into the column in rebuild() gives it one. The
// object names set here are what rebuild() searches to restore the focus.
QWidget *RetakeMediasWidget::_card(const OrderWizardDataStep &step)
{
    const bool complete = photoComplete(step);
    const QString title = stepTitle(step);
    const QString key = QString::number(step.id.value_or(-1));
    auto *card = new OutlinedBox(complete ? AppTheme::tokens().surface : AppTheme::tokens().surfaceMuted,
                                 MediaCompletionStyle::border(complete));
    card->setObjectName(QStringLiteral("retake-step-") + key);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(ViewKit::glyph(cameraIcon, 20, AppTheme::tokens().textMuted));
    heading->addWidget(ViewKit::text(title, 17, QFont::DemiBold, AppTheme::tokens().text), 1);
    auto *count = ViewKit::text(photosCount(doneCount(step), int(step.medias.size())), 15, QFont::Normal,
                                AppTheme::tokens().textMuted);
    count->setObjectName(QStringLiteral("retake-step-count-") + key);
    // The count alone wouldn't tell which step it belongs to; with the title it reads like "Front:
    // Photos: 1 / 3 received".
    count->setAccessibleName(title + QStringLiteral(": ") + count->text());
    heading->addWidget(count);
    if (complete)
        heading->addWidget(MediaCompletionStyle::check());
    column->addLayout(heading);

    for (const auto &media : step.medias) {
        auto *row = new QVBoxLayout;
        row->setSpacing(2);
        row->addWidget(wrappedText(media.title.value_or(QString()), 15, QFont::DemiBold, AppTheme::tokens().text));
        auto *text = wrappedText(mediaText(media), 14, QFont::Normal, AppTheme::tokens().textMuted);
        text->setObjectName(QStringLiteral("retake-media-%1").arg(media.lineMediaId.value_or(-1)));
        row->addWidget(text);
        column->addLayout(row);
    }

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    QPointer<RetakeMediasWidget> self(this);
    // Pending items call for a new photo, failed or waiting ones for another upload. A step with
    // both kinds gets both buttons, a finished one none.
    if (anyMedia(step, {MediaStatus::pending})) {
        auto *retake = new QPushButton(qorb::tr(QStringLiteral("Retake photos")));
        retake->setObjectName(QStringLiteral("retake-photos-") + key);
        retake->setAccessibleName(_named(retake->text(), title));
        AppTheme::setRole(retake, "primary");
        // The lambda holds the step as it was when the card was built, hence the lookup at the
        // time of the click.
        connect(retake, &QPushButton::clicked, this, [self, step] {
            if (self)
                qorb::runDetached(_retakePhotos(self, self->_currentStep(step)), QStringLiteral("retake photos"));
        });
        actions->addWidget(retake);
    }
    if (anyMedia(step, {MediaStatus::error, MediaStatus::upload_pending})) {
        auto *retry = new QPushButton(qorb::tr(QStringLiteral("Retry uploads")));
        retry->setObjectName(QStringLiteral("retake-retry-uploads-") + key);
        retry->setAccessibleName(_named(retry->text(), title));
        retry->setFlat(true);
        // The flag belongs to the block, so a running retry disables this button on all its cards.
        retry->setEnabled(!_retrying);
        connect(retry, &QPushButton::clicked, this, [self, step] {
            if (self)
                qorb::runDetached(_retryUploads(self, self->_currentStep(step)), QStringLiteral("retry retake uploads"));
        });
        actions->addWidget(retry);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    return card;
}

QCoro::Task<void> RetakeMediasWidget::_retakePhotos(QPointer<RetakeMediasWidget> self, OrderWizardDataStep step)
{
    // The list is filled before the step is moved away in the next statement. It holds this one
    // step, so the page has no further block to go on to.
    QList<OrderWizardDataStep> steps{step};
    co_await PageLinks::openOrderStepMediaRetake(self, std::move(step), std::move(steps));
    if (self)
        self->rebuild();
}

QCoro::Task<void> RetakeMediasWidget::_retryUploads(QPointer<RetakeMediasWidget> self, OrderWizardDataStep step)
{
    if (!self || self->_retrying)
        co_return;
    // Set before the first suspension, so a second click ends at the check above.
    self->_retrying = true;
    self->rebuild();
    // An exception in the first call skips the reconciliation. It is logged and not passed on, so
    // the flag is still reset below and the button becomes usable again.
    try {
        co_await retakeManager().retrySelectedUploads(std::move(step));
        // Items left upload_pending after a refused queue are queued again too: the
        // reconciliation leaves alone those with a live transfer.
        co_await orderStepMediaRetakeManager().reconcilePendingUploads();
    } catch (...) {
        qCWarning(lcRetakeBlock).noquote() << "retrying the retake uploads failed:"
                                           << qorb::exceptionText(std::current_exception());
    }
    // The widget may have gone during the awaits; no member may be touched before this check.
    if (!self)
        co_return;
    self->_retrying = false;
    self->rebuild();
}

// Hands the choice on to the product page's file selection and returns its result unchanged.
QCoro::Task<bool> RetakeMediasWidget::_selectRejectedFile(QPointer<RetakeMediasWidget> self, qint64 lineId,
                                                          ExecutionSlot slot, QStringList allowedExtensions)
{
    co_return co_await ProductMediasWidget::selectProcessFile(self.data(), std::move(allowedExtensions), lineId,
                                                               std::move(slot));
}
