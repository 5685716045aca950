/*
 * Draws the upload slots of an order's process steps as cards, and a wizard page that sets them
 * beside cards opening the camera. Observables feed both views: a change leads to a _rebuild,
 * which keeps widgets whose content is unchanged and replaces the rest. In the other direction a
 * click runs a callback from the view's fields as a detached coroutine, whose effect returns
 * through the observables or a further _rebuild. A rebuild has a fixed order: note the focused
 * control's name and the scroll position, park the focus, change the widgets, then restore place
 * and focus. The parked focus is a single state shared by the views.
 */
#include "ui/pages/order_wizard/capture/process_file_slots.h"

#include "logic/files/windows_selected_file_opener.h"
#include "platform/detached_task.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/press_hold.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/scroll_hold.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/view_kit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcProcessFileSlots, "qorb.ui.process_file_slots")

namespace {

// The fixed words the slots show, as the current language words them.
QString shownWords()
{
    // The translations of these keys are joined into one string that is part of each SlotLook.
    // When one of them changes, each slot differs from its stored look and is laid out again.
    static const char *const keys[] = {"Uploaded", "Retry", "Back", "File upload", "Select file", "Replace file",
                                       "Optional", "Allowed formats", "Unavailable", "Retake requested",
                                       "Preparing upload...", "Uploading...", "Confirming upload...",
                                       "Upload failed. Please retry.", "Retry upload", "Upload file"};
    QString words;
    for (const char *key : keys)
        words += qorb::tr(QString::fromLatin1(key)) + QChar(u'\n');
    return words;
}


using Statuses = OrderProcessFileUploadManager::SlotStatuses;
using Status = OrderProcessFileUploadSlotStatus;

// Both code points lie in Unicode's private use area, so they give a picture only in a font that
// has glyphs there.
constexpr char32_t kCameraIcon = 0xF030;
constexpr char32_t kCloudIcon = 0xF0C2;

// Builds the object names by which controls are found again after a rebuild: slot 42 with
// "-upload-file" gives "order-process-slot-42-upload-file". chosenFileOf reads the number back out
// of such a name, so the prefix here and its pattern must change together.
QString slotKey(qint64 slotId, const char *suffix)
{
    return QStringLiteral("order-process-slot-") + QString::number(slotId) + QLatin1String(suffix);
}

// Takes the list by value, so the caller's order is untouched. The sort is stable: items with the
// same sequence stay in the order they were received, and cards do not swap places between
// rebuilds.
template<typename T>
QList<T> bySequence(QList<T> items)
{
    std::stable_sort(items.begin(), items.end(), [](const T &a, const T &b) { return a.sequence < b.sequence; });
    return items;
}

// An absent text and an empty one count the same; a text of blanks counts as text.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Titles carried by more than one of the slots on the screen.
QSet<QString> sharedSlotTitles(const ExecutionSnapshot &snapshot, const OrderProcessFileUploadSlots::Fields &fields)
{
    // With screenStepIds set, the slots of all those steps are compared and slotIds is ignored. An
    // embedded view shows a single step, so without that set it would miss a title repeated in the
    // view beside it.
    const bool screen = fields.screenStepIds.has_value();
    const std::optional<QSet<qint64>> &stepIds = screen ? fields.screenStepIds : fields.stepIds;
    // A title goes into `shared` at its second sighting: for Front, Back, Front the third slot
    // finds Front in `seen`, and the result holds Front alone.
    QSet<QString> seen;
    QSet<QString> shared;
    for (const ExecutionStep &step : snapshot.steps) {
        if (stepIds && !stepIds->contains(step.id))
            continue;
        for (const ExecutionSlot &slot : step.executionSlots) {
            if (!screen && fields.slotIds && !fields.slotIds->contains(slot.id))
                continue;
            if (!hasText(slot.title))
                continue;
            if (seen.contains(*slot.title))
                shared.insert(*slot.title);
            seen.insert(*slot.title);
        }
    }
    return shared;
}

QLabel *wrapped(const QString &text, const char *role, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    AppTheme::setRole(label, role);
    return label;
}

// Where the keyboard focus waits while a view rebuilds, and the control it goes back to; or
// the control that shows it while the one it goes back to is busy.
struct ParkedFocus {
    QPointer<QWidget> root;
    // The control is remembered by object name, not by pointer, because a rebuild may replace it
    // with a new widget of the same name.
    QString name;
    QPointer<QWidget> standIn;
};

// One record is enough for all the views, as an application has at most one focus widget. Parking
// again overwrites the earlier record.
ParkedFocus &parked()
{
    static ParkedFocus focus;
    return focus;
}

// Keyboard focus stays on the control of the same name across a rebuild; one disabled
// meanwhile (busy) gets it back once it is enabled again.
QString focusedName(const QWidget *root)
{
    QWidget *focused = QApplication::focusWidget();
    // Focus on the parked root stands for the control that waits, so its name is returned. The
    // ancestor tests work both ways: the wizard picks up a focus parked on a slots view inside it,
    // and a slots view one parked on the wizard around it.
    if (focused && focused == parked().root
        && (focused == root || focused->isAncestorOf(root) || root->isAncestorOf(focused)))
        return parked().name;
    if (focused && focused == parked().standIn && root->isAncestorOf(focused))
        return parked().name;
    // A widget is not its own ancestor, so focus on `root` itself with nothing parked there gives
    // an empty name, which refocus ignores.
    return focused && root->isAncestorOf(focused) ? focused->objectName() : QString();
}

// Before the content of `root` is replaced: a focused control that leaves would pass the
// focus on to the next one, and the scroll area around would scroll to that one (the list
// jumps). The focus waits on `root` instead.
void parkFocus(QWidget *root, const QString &name)
{
    QWidget *focused = QApplication::focusWidget();
    // Does nothing once the focus sits on `root`, so of several calls in one rebuild the first
    // decides the parked name.
    if (!focused || !root->isAncestorOf(focused))
        return;
    root->setFocus(Qt::OtherFocusReason);
    parked() = {root, name, nullptr};
}

// The chosen file's name in the slot that `name` (a control of a slot, `control` if it is
// still there) belongs to.
QWidget *chosenFileOf(QWidget *root, const QString &name, const QWidget *control)
{
    static const QRegularExpression slotName(QStringLiteral("^order-process-slot-(\\d+)-"));
    const QRegularExpressionMatch match = slotName.match(name);
    auto *file = match.hasMatch() ? root->findChild<QWidget *>(slotKey(match.captured(1).toLongLong(), "-selected-file")) : nullptr;
    // The control being restored cannot stand in for itself, and a disabled widget cannot take the
    // focus.
    return file && file != control && file->isEnabled() ? file : nullptr;
}

void refocus(QWidget *root, const QString &name)
{
    // No name means that the focus was not in this view, and it must not be pulled in from
    // elsewhere.
    if (name.isEmpty())
        return;
    QWidget *again = root->findChild<QWidget *>(name);
    // The control is there and usable: it takes the focus and the parked record is cleared.
    // Without this a later rebuild would still act on the old name.
    if (again && again->isEnabled()) {
        again->setFocus(Qt::OtherFocusReason);
        parked() = {};
        return;
    }
    // Busy (Upload file while its upload runs) or gone (once it is done): the focus shows on
    // the slot's chosen file, and a busy control takes it back once enabled (Retry upload).
    if (QWidget *file = chosenFileOf(root, name, again)) {
        file->setFocus(Qt::OtherFocusReason);
        // A control that exists but is disabled keeps its record, so the next rebuild tries it
        // again. One that is gone clears the record and the focus simply stays on the file. With
        // no chosen file either, the focus remains parked where it was.
        parked() = again ? ParkedFocus{root, name, file} : ParkedFocus{};
    }
}

// The slot's next action once a file is chosen ("Upload file"), else the chosen file, takes
// the focus.
void focusChosenFile(QWidget *root, qint64 slotId)
{
    // Tried in this order; a control that is missing or disabled is passed over, and if neither
    // can take the focus it stays where it is.
    for (const QString &name : {OrderProcessFileUploadSlots::uploadFileActionKey(slotId), slotKey(slotId, "-selected-file")}) {
        if (auto *next = root->findChild<QWidget *>(name); next && next->isEnabled()) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void paintOutlined(QWidget *widget, QColor fill, QColor border, qreal width)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, width));
    p.setBrush(fill);
    // A stroke is centred on its path, so the box is inset by one pixel to leave room for the
    // outer half: a pen of 1.5 reaches 0.75 beyond the path.
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), 12, 12);
}

// A capture card: a pressable outlined box.
class CaptureCard : public QAbstractButton {
public:
    CaptureCard(QColor fill, QColor border, QWidget *parent = nullptr)
        : QAbstractButton(parent), _fill(fill), _border(border)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 64); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The card paints itself completely, so it must show its own states: a slightly darker
        // fill while pressed or under the mouse, and the highlight colour with a thicker pen for
        // the keyboard focus.
        paintOutlined(this, isDown() || underMouse() ? _fill.darker(104) : _fill,
                      hasFocus() ? palette().color(QPalette::Highlight) : _border, hasFocus() ? 2.5 : 1.5);
    }

private:
    QColor _fill;
    QColor _border;
};

QColor lowContainer()
{
    return AppTheme::tokens().surfaceMuted;
}

QCoro::Task<void> callAction(OrderProcessFileUploadActions::Action action)
{
    // The callback is kept in this frame while its task runs.
    co_await action();
}

// Coroutine parameters taken by value live in the coroutine's frame. The callback and the slot
// therefore outlast the view that started the upload; references could dangle after the first
// suspension.
QCoro::Task<void> callSubmit(OrderProcessFileUploadActions::Submit submit, ExecutionSlot slot)
{
    co_await submit(std::move(slot));
}

QCoro::Task<void> callOpenCamera(OrderProcessFileUploadActions::OpenCameraStep open, OrderWizardDataStep step)
{
    co_await open(std::move(step));
}

// A never-shown parent for widgets that leave a view: out of its tree at once, no window
// of their own, deleted later (they may be inside their own signal).
QWidget *aside()
{
    static QPointer<QWidget> holder;
    // Made at first use, and again should the earlier holder have been destroyed, which the
    // guarded pointer shows as null.
    if (!holder)
        holder = new QWidget;
    return holder;
}

// Swaps a column's single content widget.
void replaceContent(QVBoxLayout *layout, QPointer<QWidget> &current, QWidget *next)
{
    // Without this test the widget on show would be removed and deleted when a rebuild keeps it.
    if (current == next)
        return;
    // Whatever was a child of the old content is deleted with it, so widgets to be kept must be
    // moved out before this call, as the wizard does with its step views.
    if (current) {
        layout->removeWidget(current);
        current->setParent(aside());
        current->deleteLater();
    }
    current = next;
    layout->addWidget(next);
}

// Tab goes through the controls inside `list` in the order of its widget tree, which is the
// order its layouts put them down the page, whatever order they joined the window's Tab chain in.
void tabInReadingOrder(QWidget *list)
{
    QWidget *previous = nullptr;
    for (QWidget *w : list->findChildren<QWidget *>()) {
        // The focus policy alone decides, so disabled and hidden controls are chained too and are
        // in the right place when they become usable.
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        // Links neighbours pairwise: for controls A, B and C it sets B after A, then C after B.
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// The scroll position of `scroll` (none: 0), read before a rebuild changes anything.
int scrollPosition(const QScrollArea *scroll)
{
    return scroll ? scroll->verticalScrollBar()->value() : 0;
}

// `list` in `scroll` at `at`, where the user left the list it replaces; a new scroll area
// unless `scroll` is the content shown now (one that left the view is on its way out).
QScrollArea *showInScroller(QPointer<QScrollArea> &scroll, const QWidget *shown, QWidget *list, int at,
                            ScrollHold::Target target = {})
{
    // Compares with the content on show, not just with null: a scroll area replaced by the spinner
    // or the failure view may still exist while it waits for its deletion, and must not be filled
    // again.
    if (!scroll || scroll.data() != shown) {
        scroll = ViewKit::scroller(list);
        return scroll;
    }
    // QScrollArea::setWidget deletes the previous widget at once. Taking it out first allows a
    // deferred deletion, needed when the rebuild was started from a signal of a control inside it.
    if (QWidget *old = scroll->takeWidget()) {
        old->setParent(aside());
        old->deleteLater();
    }
    scroll->setWidget(list);
    // Comes after the swap, because the scroll range depends on the new content.
    ScrollHold::keep(scroll, at, std::move(target));
    return scroll;
}

// The scroll area that scrolls `widget`, if any.
QScrollArea *scrollerOf(QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        // The widget must lie inside the scrolled content. The climb goes on past an area that
        // fails this test, so the nearest area that really moves the widget is returned.
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    }
    return nullptr;
}

QWidget *centredSpinner()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->addStretch();
    layout->addWidget(new ProgressSpinner(40), 0, Qt::AlignCenter);
    layout->addStretch();
    return box;
}

} // namespace

// Derives from std::runtime_error, so a handler for std::exception would catch it too; _selectTask
// therefore names this type first. The file name and the allowed formats travel along to fill the
// slot's message.
OrderProcessFileUploadActions::FileTypeRefused::FileTypeRefused(QString fileName, QStringList allowed)
    : std::runtime_error("file type not allowed for the slot"), fileName(std::move(fileName)), allowed(std::move(allowed))
{
}

// --- MediaCompletionStyle ---

QColor MediaCompletionStyle::completeColor()
{
    return QColor(0x38, 0x8E, 0x3C);
}

QLabel *MediaCompletionStyle::check(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Drawn as a picture: the label's text colour gives way to the style sheet's.
    const QIcon icon = AppTheme::glyphIcon(Icons::circleCheck, completeColor(), completeColor());
    // Without an icon the check mark is drawn as a character, so a completed slot is marked either
    // way.
    if (icon.isNull())
        label->setText(QStringLiteral("✓"));
    else
        label->setPixmap(icon.pixmap(QSize(24, 24), label->devicePixelRatioF()));
    // A label holding a picture has no text to read out, so the name carries the meaning for
    // assistive tools.
    label->setAccessibleName(qorb::tr(QStringLiteral("Uploaded")));
    return label;
}

QColor MediaCompletionStyle::border(bool complete)
{
    return complete ? completeColor() : AppTheme::tokens().divider;
}

// --- OrderProcessFileUploadObservables ---

OrderProcessFileUploadObservables OrderProcessFileUploadObservables::of(OrderProcessFileUploadManager &manager)
{
    // Holds addresses, not copies: the manager must outlive each view that listens through the
    // result.
    return {&manager.snapshot(), &manager.slotStatuses(), &manager.loadFailure(), &manager.localSelections()};
}

OutlinedBox::OutlinedBox(QColor fill, QColor border, QWidget *parent) : QWidget(parent), _fill(fill), _border(border) {}

void OutlinedBox::setColors(QColor fill, QColor border)
{
    // An unchanged pair of colours asks for no repaint.
    if (fill == _fill && border == _border)
        return;
    _fill = fill;
    _border = border;
    update();
}

void OutlinedBox::paintEvent(QPaintEvent *)
{
    paintOutlined(this, _fill, _border, 1.5);
}

OrderProcessFileUploadObservables OrderProcessFileUploadObservables::ofLine(OrderProcessFileUploadManager &manager,
                                                                            qint64 lineId)
{
    auto observables = of(manager);
    // Just the snapshot and the load failure are taken per line; the slot statuses and local
    // selections remain those of the manager as a whole.
    observables.snapshot = &manager.snapshotForLine(lineId);
    observables.loadFailure = &manager.loadFailureForLine(lineId);
    return observables;
}

// --- OrderProcessFileUploadSlots ---

QString OrderProcessFileUploadSlots::uploadedSlotStateKey(qint64 slotId)
{
    return slotKey(slotId, "-uploaded");
}

QString OrderProcessFileUploadSlots::uploadFileActionKey(qint64 slotId)
{
    return slotKey(slotId, "-upload-file");
}

QString OrderProcessFileUploadSlots::selectFileActionKey(qint64 slotId)
{
    return slotKey(slotId, "-select-file");
}

QString OrderProcessFileUploadSlots::slotContainerKey(qint64 slotId)
{
    return slotKey(slotId, "-container");
}

QString OrderProcessFileUploadSlots::refusedFileKey(qint64 slotId)
{
    return slotKey(slotId, "-refused-file");
}

OrderProcessFileUploadSlots::OrderProcessFileUploadSlots(Fields fields, QWidget *parent)
    : QWidget(parent), _fields(std::move(fields))
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _subscribe();
    // A map that loads without changing the words shown (the same language again) leaves the
    // list, its place and its focus alone.
    connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] {
        if (shownWords() != _words)
            _rebuild();
    });
    // The first showing uses what the observables hold now, and the refresh follows. In this order
    // a Retry button made by the rebuild already exists when _refresh disables it.
    _rebuild();
    _refresh();
}

OrderProcessFileUploadSlots::~OrderProcessFileUploadSlots() = default;

void OrderProcessFileUploadSlots::setFields(Fields fields)
{
    // Replaces the inputs but starts no refresh. The slots marked as selected and the refused
    // files of this view are kept.
    _fields = std::move(fields);
    _subscribe();
    _rebuild();
}

void OrderProcessFileUploadSlots::setScreenStepIds(const QSet<qint64> &stepIds)
{
    // The wizard hands the set to its kept views at each of its rebuilds, so an equal set must
    // cost nothing.
    if (_fields.screenStepIds == stepIds)
        return;
    _fields.screenStepIds = stepIds;
    _rebuild();
}

void OrderProcessFileUploadSlots::_subscribe()
{
    // Emptied before listening again, so that after setFields no subscription to the previous
    // observables is left in the list. Each source may be null and is then not listened to.
    _subscriptions.clear();
    const auto &u = _fields.uploads;
    if (u.localSelections)
        _subscriptions.push_back(u.localSelections->listen([this](const auto &) { _selectionChanged(); }));
    if (u.snapshot)
        _subscriptions.push_back(u.snapshot->listen([this](const auto &) { _rebuild(); }));
    if (u.slotStatuses)
        _subscriptions.push_back(u.slotStatuses->listen([this](const auto &) { _rebuild(); }));
    if (u.loadFailure)
        _subscriptions.push_back(u.loadFailure->listen([this](const auto &) { _rebuild(); }));
}

void OrderProcessFileUploadSlots::_selectionChanged()
{
    _rebuild();
}

namespace {

// What one slot shows; a slot shown the same way again keeps its widgets as they are.
struct SlotLook {
    // Everything _updateSlot shows must be represented in this struct: a value missing here could
    // change without the box being laid out again.
    ExecutionSlot slot;
    // Depends on the titles of other slots as well, so a slot can need an update although its own
    // data stayed the same.
    QString subject;
    ExecutionState state = ExecutionState::active;
    Status status = Status::idle;
    std::optional<LocalUploadSelection> selection;
    // Also true for a slot picked in this view for which no local selection is known, so it can be
    // true while `selection` is empty.
    bool chosen = false;
    // The values for the {file} and {formats} placeholders of the refusal message, empty when no
    // file was refused.
    std::optional<QHash<QString, QString>> refused;
    QString words;
    bool operator==(const SlotLook &) const = default;
};

} // namespace

class OrderProcessFileUploadSlots::SlotBox : public OutlinedBox {
public:
    explicit SlotBox(qint64 slotId) : OutlinedBox(lowContainer(), MediaCompletionStyle::border(false)), row(new QHBoxLayout(this))
    {
        setObjectName(slotContainerKey(slotId));
        row->setContentsMargins(16, 12, 16, 12);
    }
    QHBoxLayout *row;
    // Empty until the first update, so a new box differs from any look and gets its content. The
    // buttons' click handlers read it as well, and thus act on the slot as last shown.
    std::optional<SlotLook> look;
    // Kept while the slot offers them, whatever else changes: the focus and a press stay on them.
    QPointer<QPushButton> link;
    QPointer<QPushButton> select;
    QPointer<QPushButton> upload;
};

// The title and the description hold positions 0 and 1 of the column, which is why _updateStep
// places the slot boxes from position 2 on.
class OrderProcessFileUploadSlots::StepCard : public OutlinedBox {
public:
    StepCard()
        : OutlinedBox(AppTheme::tokens().surface, AppTheme::tokens().divider), column(new QVBoxLayout(this)),
          title(wrapped(QString(), "title")), description(wrapped(QString(), "body"))
    {
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(10);
        column->addWidget(title);
        column->addWidget(description);
    }
    QVBoxLayout *column;
    QLabel *title;
    QLabel *description;
    QMap<qint64, QPointer<SlotBox>> boxes;
};

class OrderProcessFileUploadSlots::SlotList : public QWidget {
public:
    explicit SlotList(bool stretch) : column(new QVBoxLayout(this))
    {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        // A list that fills its own scroll area needs the stretch to hold its cards at the top.
        // Cards are inserted from position 0, so it stays last. An embedded list goes without, as
        // the page around it ends with a stretch.
        if (stretch)
            column->addStretch();
    }
    QVBoxLayout *column;
    QMap<qint64, QPointer<StepCard>> cards;
};

namespace {

// Takes `widget` out of the view under `root`: out of its tree at once, deleted later. The
// focus inside it waits on `root` for the control of that name.
void retire(QWidget *root, QWidget *widget, const QString &focusName)
{
    QWidget *focused = QApplication::focusWidget();
    // Must be tested before the widget leaves the tree: parkFocus looks for the focus under `root`
    // and would no longer find it there.
    if (focused && (focused == widget || widget->isAncestorOf(focused)))
        parkFocus(root, focusName);
    widget->setParent(aside());
    widget->deleteLater();
}

// Empties `layout` and the layouts in it; its widgets are retired, except `kept`, which stay
// where they are (same parent, focus and press) until laid out again.
void empty(QWidget *root, QLayout *layout, const QList<QWidget *> &kept, const QString &focusName)
{
    // takeAt hands the item over, hence the delete below. Deleting a widget's item leaves the
    // widget itself alone, so a kept one remains a child of its parent, merely not laid out.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (!kept.contains(w))
                retire(root, w, focusName);
        } else if (QLayout *inner = item->layout()) {
            // The inner layout is itself the item, so it has to be emptied first and is then
            // deleted by the same line as the others.
            empty(root, inner, kept, focusName);
        }
        delete item;
    }
}

// Puts `widgets` into `layout` from `first` on, in this order, moving only those out of place.
bool arrange(QBoxLayout *layout, int first, const QList<QWidget *> &widgets)
{
    bool moved = false;
    for (int i = 0; i < widgets.size(); ++i) {
        // A new widget has index -1 and is inserted. With A, B, C laid out and C, A, B wanted, C
        // moves to the front, after which A and B already match: one move instead of three.
        if (layout->indexOf(widgets[i]) == first + i)
            continue;
        layout->removeWidget(widgets[i]);
        layout->insertWidget(first + i, widgets[i]);
        moved = true;
    }
    return moved;
}

// Shows at once the children just laid out in the shown `parent` (a layout shows them only
// later), so that what a change offers can take the focus and a press straight away.
void showLaidOut(QWidget *parent)
{
    // Children of a parent not on show need nothing here, as they appear together with it.
    if (!parent->isVisible())
        return;
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // A child that was shown or hidden on purpose keeps that state; otherwise the description
        // label that setShownText hid for lack of text would come back empty.
        if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide) && !child->isWindow())
            child->show();
    }
}

// Brings keyed children up to date in place: one per key, in this order from `first` on in
// `layout`; the one of a key shown before is kept (`update` says whether it changed it), one
// of a new key is made, the others are retired. Whether a widget changed.
template<typename Child, typename Make, typename Update>
bool updateKeyed(QWidget *root, QMap<qint64, QPointer<Child>> &children, QBoxLayout *layout, int first,
                 const QList<qint64> &keys, const QString &focusName, Make make, Update update)
{
    // Expects unique keys, since the map holds one child per key. With 1, 2, 3 shown and 2, 4
    // wanted, 2 is taken over, 4 is made, and 1 and 3 are left in `children` to be retired.
    bool changed = false;
    QMap<qint64, QPointer<Child>> kept;
    QList<QWidget *> order;
    for (int i = 0; i < keys.size(); ++i) {
        // take removes the key from the map, so what remains after the loop is no longer wanted. A
        // child destroyed meanwhile reads as null and is made anew.
        Child *child = children.take(keys[i]);
        if (!child) {
            child = make(keys[i]);
            changed = true;
        }
        kept.insert(keys[i], child);
        order.append(child);
        // The call stands first, so the short circuit cannot skip an update once something has
        // changed; the same goes for arrange below.
        changed = update(child, i) || changed;
    }
    for (const auto &gone : std::as_const(children)) {
        if (gone) {
            retire(root, gone, focusName);
            changed = true;
        }
    }
    children = kept;
    changed = arrange(layout, first, order) || changed;
    if (changed)
        showLaidOut(layout->parentWidget());
    return changed;
}

void setShownText(QLabel *label, const std::optional<QString> &text)
{
    const QString shown = text.value_or(QString());
    if (label->text() != shown)
        label->setText(shown);
    // Absent and empty texts both hide the label, and a hidden one takes no room in the column.
    label->setVisible(!shown.isEmpty());
}

// A button kept across updates: its label, name and state follow the look; a focused one
// that turns disabled leaves its focus parked on `root` rather than passed down the page.
void present(QWidget *root, QPushButton *button, const QString &text, const QString &name, bool enabled,
             const QString &focusName)
{
    if (button->text() != text)
        button->setText(text);
    if (button->accessibleName() != name)
        button->setAccessibleName(name);
    // Has to come before setEnabled: Qt moves the focus on from a widget that becomes disabled,
    // and by then the control to return to would be lost.
    if (!enabled && button->hasFocus())
        parkFocus(root, focusName);
    button->setEnabled(enabled);
}

} // namespace

void OrderProcessFileUploadSlots::_rebuild()
{
    // When the rebuild is put off, this call ends here and the handed-over lambda repeats it
    // later. The view may be gone by then, hence the guarded pointer.
    if (PressHold::defer(this, [self = QPointer(this)] {
            if (self)
                self->_rebuild();
        }))
        return;
    _words = shownWords();
    // Read before any widget changes, because parking the focus and retiring widgets alter what
    // this would find.
    const QString focusName = focusedName(this);
    // An embedded list has no scroll area of its own, so the position to hold is that of the page
    // around it.
    QScrollArea *outer = _fields.embedded ? scrollerOf(this) : nullptr;
    const int at = scrollPosition(_fields.embedded ? outer : _scroll.data());
    // A slot whose upload has just failed here keeps its message and "Retry upload" in view.
    QString failedKey;
    const Statuses now = _fields.uploads.slotStatuses ? _fields.uploads.slotStatuses->value() : Statuses{};
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const Status before = _shownStatuses.value(it.key(), Status::idle);
        // Counts just the change seen here, such as uploading to failed. A slot already failed at
        // the previous rebuild, or at the first showing, does not pull the view towards it. If
        // several fail together, the last one met in the loop is kept in view.
        if (it.value() == Status::failed
            && (before == Status::preparing || before == Status::uploading || before == Status::reconciling))
            failedKey = uploadFileActionKey(it.key());
    }
    // Stored after the comparison and before anything is built, so a failure is brought into view
    // by one rebuild, not by those that follow.
    _shownStatuses = now;
    ScrollHold::Target target;
    if (!failedKey.isEmpty()) {
        // Finds the button by name when asked, as it may be made only later in this rebuild.
        target = [self = QPointer(this), failedKey]() -> QWidget * {
            return self ? self->findChild<QWidget *>(failedKey) : nullptr;
        };
    }

    const auto &u = _fields.uploads;
    QWidget *next = _content;
    bool changed = false;
    // A load failure comes first: it is shown even when a snapshot is present. Without either a
    // failure or a snapshot the spinner shows.
    if (u.loadFailure && u.loadFailure->value()) {
        // A failure view already on show is kept, with its buttons and their focus, unless the
        // words have changed.
        if (!_failure || _content != _failure || _failureWords != _words) {
            parkFocus(this, focusName);
            next = _failure = _buildLoadFailure();
            _failureWords = _words;
        }
    } else if (!u.snapshot || !u.snapshot->value()) {
        // A spinner already on show stays, so repeated notifications while loading do not restart
        // it.
        if (!_spinner || _content != _spinner) {
            parkFocus(this, focusName);
            next = _spinner = centredSpinner();
        }
    } else {
        // The list can be updated in place only while it is what the view shows: directly when
        // embedded, otherwise inside the scroll area. After a spinner or a failure view has
        // replaced it, a new list is made.
        const bool inPlace = _list && (_fields.embedded ? _content == _list : _scroll && _content == _scroll && _scroll->widget() == _list);
        if (!inPlace) {
            parkFocus(this, focusName);
            _list = new SlotList(!_fields.embedded);
        }
        const ExecutionSnapshot &snapshot = *u.snapshot->value();
        // Worked out before _updateList, since _updateSlot reads it to decide which buttons need
        // the step's title in their names.
        _sharedSlotTitles = sharedSlotTitles(snapshot, _fields);
        changed = _updateList(snapshot, now, focusName) || !inPlace;
        if (!inPlace)
            next = _fields.embedded ? static_cast<QWidget *>(_list) : showInScroller(_scroll, _content, _list, at, target);
        else if (changed && !_fields.embedded)
            ScrollHold::keep(_scroll, at, target);
        // A list changed here joins the window's Tab chain at its end: Tab goes in reading order
        // again through the page that scrolls it, past the lists of the steps beside this one.
        if (changed)
            tabInReadingOrder(outer && outer->widget() ? outer->widget() : _list.data());
    }
    changed = changed || next != _content;
    replaceContent(_layout, _content, next);
    if (outer && changed)
        ScrollHold::keep(outer, at, target);

    // Comes last, when the controls exist and have their final enabled state, on which refocus
    // bases its choice.
    refocus(this, focusName);
}

QWidget *OrderProcessFileUploadSlots::_buildLoadFailure()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    layout->addStretch();
    auto *icon = ViewKit::glyph(kCloudIcon, 48, AppTheme::tokens().textMuted);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    auto *text = wrapped(qorb::tr(QStringLiteral("We could not load the file upload steps. Please try again.")), "body");
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *retry = new QPushButton;
    retry->setObjectName(QStringLiteral("order-process-slots-retry"));
    AppTheme::setRole(retry, "primary");
    AppTheme::setTextWithIcon(retry, Icons::rotate, qorb::tr(QStringLiteral("Retry")), AppTheme::tokens().onBrand);
    retry->setAccessibleName(retry->text());
    // The failure view may be built while a refresh is running, so the button starts disabled
    // then; _refreshTask enables it when the last one ends.
    retry->setEnabled(_fields.onRefresh && _refreshing == 0);
    connect(retry, &QPushButton::clicked, this, [this] { _refresh(); });
    _retry = retry;
    buttons->addWidget(retry);
    if (_fields.onBack) {
        auto *back = new QPushButton(qorb::tr(QStringLiteral("Back")));
        back->setObjectName(QStringLiteral("order-process-slots-back"));
        AppTheme::setRole(back, "secondary");
        back->setAccessibleName(back->text());
        // The callback is read from the fields at the click, so one replaced by setFields is the
        // one that runs.
        connect(back, &QPushButton::clicked, this, [this] {
            if (_fields.onBack)
                qorb::runDetached(callAction(_fields.onBack), QStringLiteral("process file slots back"));
        });
        buttons->addWidget(back);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    return box;
}

bool OrderProcessFileUploadSlots::_updateList(const ExecutionSnapshot &snapshot, const Statuses &statuses,
                                              const QString &focusName)
{
    QList<qint64> stepIds;
    QList<std::pair<ExecutionStep, QList<ExecutionSlot>>> steps;
    for (const ExecutionStep &step : bySequence(snapshot.steps)) {
        // A missing set filters nothing, whereas a set that is present but empty hides each step.
        // The same holds for slotIds below.
        if (_fields.stepIds && !_fields.stepIds->contains(step.id))
            continue;
        QList<ExecutionSlot> shown;
        for (const ExecutionSlot &slot : bySequence(step.executionSlots)) {
            if (!_fields.slotIds || _fields.slotIds->contains(slot.id))
                shown.append(slot);
        }
        // A step left without slots gets no card, so no title stands above an empty box.
        if (shown.isEmpty())
            continue;
        // stepIds and steps grow together: the index that updateKeyed passes for a key also finds
        // that step's data.
        stepIds.append(step.id);
        steps.append({step, shown});
    }
    return updateKeyed(this, _list->cards, _list->column, 0, stepIds, focusName, [](qint64) { return new StepCard; },
                       [&](StepCard *card, int i) {
                           return _updateStep(card, steps[i].first, steps[i].second, snapshot.state, statuses, focusName);
                       });
}

bool OrderProcessFileUploadSlots::_updateStep(StepCard *card, const ExecutionStep &step, const QList<ExecutionSlot> &shown,
                                              ExecutionState state, const Statuses &statuses, const QString &focusName)
{
    // Compared before the labels are set; afterwards the texts would be equal and the change would
    // go unnoticed.
    bool changed = card->title->text() != step.title || card->description->text() != step.description.value_or(QString());
    setShownText(card->title, step.title);
    setShownText(card->description, step.description);
    QList<qint64> slotIds;
    for (const ExecutionSlot &slot : shown)
        slotIds.append(slot.id);
    // updateKeyed stands left of the `||`, so the slots are brought up to date even when the title
    // alone already counts as a change.
    return updateKeyed(this, card->boxes, card->column, 2, slotIds, focusName, [](qint64 id) { return new SlotBox(id); },
                       [&](SlotBox *box, int i) { return _updateSlot(box, step, shown[i], state, statuses, focusName); })
        || changed;
}

bool OrderProcessFileUploadSlots::_updateSlot(SlotBox *box, const ExecutionStep &step, const ExecutionSlot &slot,
                                              ExecutionState state, const Statuses &statuses, const QString &focusName)
{
    const QString ownTitle = hasText(slot.title) ? *slot.title : qorb::tr(QStringLiteral("File upload"));
    SlotLook look;
    look.slot = slot;
    look.state = state;
    look.status = statuses.value(slot.id, Status::idle);
    const auto &selections = _fields.uploads.localSelections;
    if (selections && selections->value().contains(slot.id))
        look.selection = selections->value().value(slot.id);
    look.chosen = look.selection || _selectedSlotIds.contains(slot.id);
    if (_refusedFiles.contains(slot.id))
        look.refused = _refusedFiles.value(slot.id);
    // What the slot's buttons act on, for assistive tools: with the step's title where
    // another slot on the screen has the same title.
    look.subject = hasText(slot.title) && !_sharedSlotTitles.contains(*slot.title)
        ? *slot.title
        : ownTitle + QStringLiteral(", ") + step.title;
    look.words = _words;
    // The same look returns before any widget is touched, so an unrelated notification disturbs
    // neither the focus nor a press in this slot.
    if (box->look == look)
        return false;
    box->look = look;

    const bool completed = slot.isUploadedAndNotRejected();
    const std::optional<LocalUploadSelection> &selection = look.selection;
    const Status status = look.status;
    const bool busy = status == Status::preparing || status == Status::uploading || status == Status::reconciling;
    const bool needsReselect = status == Status::needsReselect;
    const bool failed = status == Status::failed;
    // While the execution is active each slot can be worked on. Once it is done, an optional slot
    // still pending remains open, but a required one does not.
    const bool actionable = state == ExecutionState::active
        || (state == ExecutionState::done && !slot.required && slot.state == ExecutionSlotState::pending);
    const bool offerActions = !completed && actionable;
    const QString &subject = look.subject;

    box->setColors(completed ? AppTheme::tokens().surface : lowContainer(), MediaCompletionStyle::border(completed));
    // The labels are made anew for each look, whereas the three buttons stay children of the box
    // and are laid out again below, which preserves their focus.
    empty(this, box->row, {box->link, box->select, box->upload}, focusName);
    // The buttons this look offers; the others go once it is laid out.
    QList<QPushButton *> offered;
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    box->row->addLayout(column, 1);

    auto *title = wrapped(ownTitle + (slot.required ? QStringLiteral(" (*)") : QString()), "body");
    title->setFont(AppTheme::font(16, QFont::DemiBold));
    column->addWidget(title);

    // One of the slot's kept buttons, made on its first use, as this look shows it.
    auto offer = [&](QPointer<QPushButton> &kept, const QString &name, const char *role, const QString &text,
                     bool enabled, std::function<void(const SlotLook &)> action) {
        // The action is bound once, when the button is made. It must therefore take its data from
        // the look it is handed, not from variables of this call, which describe the slot as it
        // was then.
        if (!kept) {
            kept = new QPushButton;
            kept->setObjectName(name);
            AppTheme::setRole(kept, role);
            connect(kept, &QPushButton::clicked, this, [box = QPointer(box), action = std::move(action)] {
                if (box && box->look)
                    action(*box->look);
            });
        }
        // The spoken name adds the subject to the label. With the title "Photo" on slots of the
        // steps "Front" and "Back", the buttons read "Upload file Photo, Front" and "Upload file
        // Photo, Back".
        present(this, kept, text, text + QStringLiteral(" ") + subject, enabled, focusName);
        offered.append(kept);
        return kept.data();
    };
    auto selectButton = [&] {
        // A file that has become unavailable has to be selected again, so the wording returns to
        // "Select file" although the slot counts as chosen.
        const QString text = !look.chosen || needsReselect ? qorb::tr(QStringLiteral("Select file"))
                                                           : qorb::tr(QStringLiteral("Replace file"));
        return offer(box->select, selectFileActionKey(slot.id), "chip", text, !busy,
                     [this](const SlotLook &shown) { _select(shown.slot); });
    };

    if (selection) {
        auto *line = new QHBoxLayout;
        // Stays enabled even while an upload runs, which makes it the place where refocus can
        // leave the focus when the upload button is disabled.
        QPushButton *link = offer(box->link, slotKey(slot.id, "-selected-file"), "link", selection->name, true,
                                  [this](const SlotLook &shown) {
                                      if (shown.selection)
                                          _openLocalFile(*shown.selection);
                                  });
        link->setCursor(Qt::PointingHandCursor);
        line->addWidget(link);
        // With a selection the select button stands beside the file's name; without one it goes
        // into the button row below. The two conditions exclude each other, so the one kept button
        // is laid out once.
        if (offerActions)
            line->addWidget(selectButton());
        line->addStretch();
        column->addLayout(line);
    }
    if (hasText(slot.description))
        column->addWidget(wrapped(*slot.description, "muted"));
    if (!slot.required)
        column->addWidget(wrapped(qorb::tr(QStringLiteral("Optional")), "muted"));
    column->addWidget(wrapped(
        qorb::tr(QStringLiteral("Allowed formats")) + QStringLiteral(": ") + slot.allowedExtensions.join(QStringLiteral(", ")),
        "muted"));

    if (!completed && !actionable)
        column->addWidget(wrapped(qorb::tr(QStringLiteral("Unavailable")), "muted"));

    if (offerActions) {
        // A rejected slot does not count as completed, so it gets its actions back together with
        // the request and any further information given with it.
        if (slot.reviewState == ExecutionSlotReviewState::rejected) {
            column->addWidget(wrapped(qorb::tr(QStringLiteral("Retake requested")), "error"));
            if (hasText(slot.retakeAdditionalInfo))
                column->addWidget(wrapped(*slot.retakeAdditionalInfo, "body"));
        }
        if (busy) {
            auto *bar = new QProgressBar;
            // A range from 0 to 0 makes Qt show a moving busy bar instead of a percentage.
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setFixedHeight(4);
            column->addWidget(bar);
        }
        if (status == Status::preparing)
            column->addWidget(wrapped(qorb::tr(QStringLiteral("Preparing upload...")), "body"));
        else if (status == Status::uploading)
            column->addWidget(wrapped(qorb::tr(QStringLiteral("Uploading...")), "body"));
        else if (status == Status::reconciling)
            column->addWidget(wrapped(qorb::tr(QStringLiteral("Confirming upload...")), "body"));
        if (needsReselect)
            column->addWidget(
                wrapped(qorb::tr(QStringLiteral("The selected file is no longer available. Please select it again.")), "error"));
        if (failed)
            column->addWidget(wrapped(qorb::tr(QStringLiteral("Upload failed. Please retry.")), "error"));
        if (look.refused) {
            auto *refused = wrapped(
                qorb::tr(QStringLiteral("{file} is not of an allowed format. Allowed formats: {formats}"), *look.refused),
                "error");
            refused->setObjectName(refusedFileKey(slot.id));
            column->addWidget(refused);
        }

        auto *buttons = new QHBoxLayout;
        if (!selection)
            buttons->addWidget(selectButton());
        // No upload is offered for a file that must be selected again, even though the slot still
        // counts as chosen.
        if (look.chosen && !needsReselect) {
            // While busy the button is disabled rather than removed, so after a failure the same
            // button returns as "Retry upload" and can take back the focus.
            const QString text = failed ? qorb::tr(QStringLiteral("Retry upload")) : qorb::tr(QStringLiteral("Upload file"));
            buttons->addWidget(offer(box->upload, uploadFileActionKey(slot.id), "primary", text, !busy,
                                     [this](const SlotLook &shown) { _submit(shown.slot); }));
        }
        buttons->addStretch();
        column->addLayout(buttons);
    }

    if (completed) {
        auto *check = MediaCompletionStyle::check();
        check->setObjectName(uploadedSlotStateKey(slot.id));
        box->row->addWidget(check, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    // empty() spared these buttons, so those this look does not offer must be retired here; they
    // would otherwise remain in the box without a place. Clearing the pointer lets a later look
    // make a new button without waiting for the old one's deletion.
    for (QPointer<QPushButton> *kept : {&box->link, &box->select, &box->upload}) {
        if (*kept && !offered.contains(kept->data())) {
            retire(this, *kept, focusName);
            *kept = nullptr;
        }
    }
    // The new widgets must be visible now, since refocus may give one of them the focus right
    // after this rebuild.
    showLaidOut(box);
    return true;
}

void OrderProcessFileUploadSlots::_refresh()
{
    if (!_fields.onRefresh)
        return;
    // A counter rather than a flag, because refreshes can overlap: with two running, the first to
    // end brings it from 2 to 1 and Retry stays disabled until the second ends.
    ++_refreshing;
    if (_retry)
        _retry->setEnabled(false);
    qorb::runDetached(_refreshTask(QPointer(this), _fields.onRefresh), QStringLiteral("process file slots refresh"));
}

QCoro::Task<void> OrderProcessFileUploadSlots::_refreshTask(QPointer<OrderProcessFileUploadSlots> self,
                                                            OrderProcessFileUploadActions::Action refresh)
{
    // The failure is held back so that the count goes down and Retry is enabled after an error
    // too; only then is it passed on to whoever runs the task.
    std::exception_ptr failure;
    try {
        co_await refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    // The view may have been destroyed during the wait, so `self` is tested before the count is
    // touched. If the failure view was replaced, there is no button to enable.
    if (self && --self->_refreshing == 0 && self->_retry)
        self->_retry->setEnabled(bool(self->_fields.onRefresh));
    if (failure)
        std::rethrow_exception(failure);
}

void OrderProcessFileUploadSlots::_select(ExecutionSlot slot)
{
    if (!_fields.onSelectFile)
        return;
    qorb::runDetached(_selectTask(QPointer(this), _fields.onSelectFile, std::move(slot)),
                      QStringLiteral("process file slot selection"));
}

QCoro::Task<void> OrderProcessFileUploadSlots::_selectTask(QPointer<OrderProcessFileUploadSlots> self,
                                                           OrderProcessFileUploadActions::SelectFile select,
                                                           ExecutionSlot slot)
{
    bool picked = false;
    std::optional<QHash<QString, QString>> refusal;
    // The focus on the slot's button, where the file dialog gives it back, goes on to what the
    // chosen file brings: the view rebuilt meanwhile has another button there.
    const QWidget *focused = self ? self->window()->focusWidget() : nullptr;
    // Decided before the first wait, because the rebuilds that happen while the dialog is open can
    // delete the focused button. The pointer itself is not used after that.
    const bool focusedOnSelect = focused && focused->objectName() == selectFileActionKey(slot.id);
    try {
        picked = co_await select(slot, slot.allowedExtensions);
    } catch (const OrderProcessFileUploadActions::FileTypeRefused &e) {
        // A refused type is an outcome to show in the slot, so it is kept as the message's
        // placeholders. Other exceptions are logged and leave the slot as it was.
        refusal = QHash<QString, QString>{{QStringLiteral("file"), e.fileName},
                                          {QStringLiteral("formats"), e.allowed.join(QStringLiteral(", "))}};
    } catch (const std::exception &e) {
        qCWarning(lcProcessFileSlots) << "file selection failed:" << e.what();
        co_return;
    }
    // Either the view has gone, or the user picked nothing. In the second case an earlier refusal
    // message also stays.
    if (!self || !(picked || refusal))
        co_return;
    if (refusal)
        self->_refusedFiles.insert(slot.id, *refusal);
    else
        self->_refusedFiles.remove(slot.id);
    // A refusal does not take the slot out of this set, so a file picked before remains chosen and
    // can still be uploaded.
    if (picked)
        self->_selectedSlotIds.insert(slot.id);
    // The two sets changed above are plain members that notify nobody, so the view has to be
    // rebuilt explicitly.
    self->_rebuild();
    // Follows the rebuild, as the upload button may have come into being with it.
    if (picked && focusedOnSelect)
        focusChosenFile(self, slot.id);
    // The list keeps its place and the slot's next action ("Upload file"), or what it says
    // about a refused file, stays in view.
    if (QScrollArea *area = scrollerOf(self)) {
        const QString key = refusal ? refusedFileKey(slot.id) : uploadFileActionKey(slot.id);
        // The position is read after the rebuild. The lambda looks the control up by name and
        // copes with a view that has gone by the time it is called.
        ScrollHold::keep(area, area->verticalScrollBar()->value(), [self, key]() -> QWidget * {
            return self ? self->findChild<QWidget *>(key) : nullptr;
        });
    }
}

void OrderProcessFileUploadSlots::_submit(ExecutionSlot slot)
{
    // Nothing is noted in the view: the progress arrives through slotStatuses, whose listener
    // rebuilds the slots.
    if (_fields.onSubmit)
        qorb::runDetached(callSubmit(_fields.onSubmit, std::move(slot)), QStringLiteral("process file slot upload"));
}

void OrderProcessFileUploadSlots::_openLocalFile(LocalUploadSelection selection)
{
    qorb::runDetached(_openTask(QPointer(this), std::move(selection)), QStringLiteral("open selected file"));
}

QCoro::Task<void> OrderProcessFileUploadSlots::_openTask(QPointer<OrderProcessFileUploadSlots> self,
                                                         LocalUploadSelection selection)
{
    // Remains empty when opening throws. An empty optional equals none of the results, so that
    // case skips both returns for success and log lines, and ends in the general message.
    std::optional<WindowsSelectedFileResult> result;
    try {
        result = co_await openWindowsSelectedFile(QFileInfo(selection.filePath));
    } catch (...) {
        qCWarning(lcProcessFileSlots) << "opening the selected file threw"
                                      << qorb::exceptionTypeName(std::current_exception());
    }
    if (result == WindowsSelectedFileResult::opened)
        co_return;
    if (result == WindowsSelectedFileResult::revealed)
        qCWarning(lcProcessFileSlots) << "the selected file could not be opened; it was revealed";
    else if (result)
        qCWarning(lcProcessFileSlots) << "the selected file could not be opened";
    // The outcome has been logged by now; only the message needs a living view to appear on.
    if (!self)
        co_return;
    SnackBar::show(self, result == WindowsSelectedFileResult::revealed
                             ? qorb::tr(QStringLiteral("Could not open the file. It is shown in File Explorer."))
                             : qorb::tr(QStringLiteral("Unable to open this local file. Check that it is available and "
                                                       "a compatible application is installed.")));
}

// --- OrderProcessExecutionWizard ---

QString OrderProcessExecutionWizard::captureMediaKey()
{
    return QStringLiteral("order-process-execution-capture-media");
}

OrderProcessExecutionWizard::OrderProcessExecutionWizard(Fields fields, QWidget *parent)
    : QWidget(parent), _fields(std::move(fields))
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    // Slot statuses and local selections are not listened to here, as the embedded slot views
    // subscribe to them themselves.
    const auto &u = _fields.uploads;
    if (u.snapshot)
        _subscriptions.push_back(u.snapshot->listen([this](const auto &) { _rebuild(); }));
    if (u.loadFailure)
        _subscriptions.push_back(u.loadFailure->listen([this](const auto &) { _rebuild(); }));
    if (_fields.definitionSteps)
        _subscriptions.push_back(_fields.definitionSteps->listen([this](const auto &) { _rebuild(); }));
    _rebuild();
}

OrderProcessExecutionWizard::~OrderProcessExecutionWizard() = default;

void OrderProcessExecutionWizard::setDraftSteps(QList<OrderWizardDataStep> steps)
{
    // A new draft list rebuilds the page only if _look differs, for instance by a step's status.
    // Other changes are still picked up at the click, which reads the drafts from here.
    _fields.draftSteps = std::move(steps);
    _rebuild();
}

OrderProcessFileUploadSlots::Fields OrderProcessExecutionWizard::_slotsFields() const
{
    // onRefresh and onBack are left unset on purpose: a slots view starts a refresh when it is
    // created, and one per step would repeat the same request. The failure view alone is given
    // both.
    OrderProcessFileUploadSlots::Fields fields;
    fields.uploads = _fields.uploads;
    fields.onSelectFile = _fields.onSelectFile;
    fields.onSubmit = _fields.onSubmit;
    return fields;
}

OrderProcessFileUploadSlots *OrderProcessExecutionWizard::_embeddedSlots(qint64 stepId,
                                                                        const QSet<qint64> &screenStepIds)
{
    // Views are kept per step, so the files picked and refused in a step survive a rebuild of the
    // page.
    if (auto kept = _stepSlots.value(stepId)) {
        kept->setScreenStepIds(screenStepIds);
        return kept;
    }
    auto fields = _slotsFields();
    fields.stepIds = QSet<qint64>{stepId};
    fields.screenStepIds = screenStepIds;
    fields.embedded = true;
    auto *view = new OrderProcessFileUploadSlots(std::move(fields));
    _stepSlots.insert(stepId, view);
    return view;
}

void OrderProcessExecutionWizard::_rebuild()
{
    if (PressHold::defer(this, [self = QPointer(this)] {
            if (self)
                self->_rebuild();
        }))
        return;
    const auto &u = _fields.uploads;
    const bool failing = u.loadFailure && u.loadFailure->value();
    // The failure view lives on while the failure does: its creation starts a refresh.
    if (failing && _failureSlots && _content == _failureSlots)
        return;
    // The step views change their own slots in place: a read that leaves the steps, their
    // capture cards and the words as they were leaves them where they are.
    const QString look = failing ? QString() : _look();
    // Without a snapshot _look is empty, so a spinner already on show stays as well. The failure
    // view is excluded, because while failing the stored look is empty too and could not tell the
    // two apart.
    if (!failing && _content && _content != _failureSlots && look == _shownLook)
        return;
    _shownLook = look;

    const QString focusName = focusedName(this);
    const int at = scrollPosition(_scroll);
    parkFocus(this, focusName);

    // Step views kept from the last build leave the old content before it goes.
    QMap<qint64, QPointer<OrderProcessFileUploadSlots>> unused = _stepSlots;
    // Moved out before the old list goes, since deleting a widget deletes its children. `unused`
    // starts with all the views, and each one placed in the new list is struck off.
    for (const auto &view : std::as_const(_stepSlots)) {
        if (view)
            view->setParent(aside());
    }
    _failureSlots = nullptr; // the old one, if any, goes with the old content

    QWidget *next = nullptr;
    // The failure is shown by a slots view without a step filter; it brings the message, Retry and
    // Back with it.
    if (failing) {
        auto fields = _slotsFields();
        fields.onRefresh = _fields.onRefresh;
        fields.onBack = _fields.onBack;
        _failureSlots = new OrderProcessFileUploadSlots(std::move(fields));
        next = _failureSlots;
    } else if (!u.snapshot || !u.snapshot->value()) {
        next = centredSpinner();
    } else {
        QHash<qint64, OrderProcessDefinitionStep> definitions;
        if (_fields.definitionSteps) {
            for (const auto &definition : _fields.definitionSteps->value())
                definitions.insert(definition.id, definition);
        }
        // Keyed like the definitions, so a step's definitionStepId finds both. A draft without an
        // id cannot be matched and is left out.
        QHash<qint64, OrderWizardDataStep> drafts;
        for (const auto &draft : std::as_const(_fields.draftSteps)) {
            if (draft.id)
                drafts.insert(*draft.id, draft);
        }
        QList<ExecutionStep> steps;
        QSet<qint64> stepIds;
        // The complete set of step ids is gathered before any view is made, because each view gets
        // it to recognise titles repeated elsewhere on the page.
        for (const auto &step : u.snapshot->value()->steps) {
            if (step.forProcessType == QStringLiteral("direct_upload") || step.forProcessType == QStringLiteral("both")) {
                steps.append(step);
                stepIds.insert(step.id);
            }
        }

        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(24, 16, 24, 16);
        column->setSpacing(16);
        auto addSlots = [&](QVBoxLayout *into, qint64 stepId) {
            auto *view = _embeddedSlots(stepId, stepIds);
            into->addWidget(view);
            // Qt hides a widget when its parent changes, so a view that was moved aside has to be
            // shown again explicitly.
            view->show();
            unused.remove(stepId);
        };
        static const QStringList cameraModes{QStringLiteral("camera_auto"), QStringLiteral("camera_manual"),
                                             QStringLiteral("camera_both")};
        for (const ExecutionStep &step : bySequence(steps)) {
            // The pointers refer to entries of the two hashes above, which must not change while
            // this loop runs.
            const OrderProcessDefinitionStep *definition = nullptr;
            const OrderWizardDataStep *draft = nullptr;
            if (step.definitionStepId) {
                if (auto it = definitions.constFind(*step.definitionStepId); it != definitions.cend())
                    definition = &*it;
                if (auto it = drafts.constFind(*step.definitionStepId); it != drafts.cend())
                    draft = &*it;
            }
            // A capture card needs the draft to open, the definition and a camera mode. If one is
            // missing the step shows its slots alone; beside a card, a step without slots gets no
            // slots view.
            if (draft && definition && cameraModes.contains(definition->adquisitionMode)) {
                auto *group = new QWidget;
                auto *groupColumn = new QVBoxLayout(group);
                groupColumn->setContentsMargins(0, 0, 0, 0);
                groupColumn->setSpacing(8);
                groupColumn->addWidget(_buildCaptureCard(step, definition, *draft));
                if (!step.executionSlots.isEmpty())
                    addSlots(groupColumn, step.id);
                column->addWidget(group);
            } else {
                addSlots(column, step.id);
            }
        }
        column->addStretch();
        // If the scroll area is already on show, the same one comes back with the new list inside,
        // and replaceContent then has nothing to do.
        next = showInScroller(_scroll, _content, list, at);
    }
    // What is left belongs to steps no longer on the page; for a failure or a spinner that is each
    // kept view. The files those views had marked as picked or refused are forgotten with them.
    for (auto it = unused.cbegin(); it != unused.cend(); ++it) {
        _stepSlots.remove(it.key());
        if (it.value())
            it.value()->deleteLater();
    }
    replaceContent(_layout, _content, next);

    refocus(this, focusName);
}

// Condenses what the page itself draws into one string to compare with the last build. A detail
// the page shows has to go in here, or its change would not reach the screen.
QString OrderProcessExecutionWizard::_look() const
{
    const auto &u = _fields.uploads;
    if (!u.snapshot || !u.snapshot->value())
        return QString();
    QStringList parts{qorb::tr(QStringLiteral("Capture media"))};
    QHash<qint64, const OrderProcessDefinitionStep *> definitions;
    if (_fields.definitionSteps) {
        for (const auto &definition : _fields.definitionSteps->value())
            definitions.insert(definition.id, &definition);
    }
    // Added in display order, so steps that swap places change the string even if their contents
    // do not.
    for (const ExecutionStep &step : bySequence(u.snapshot->value()->steps)) {
        if (step.forProcessType != QStringLiteral("direct_upload") && step.forProcessType != QStringLiteral("both"))
            continue;
        // Of the slots, just whether there are any matters to the page's structure; their contents
        // are updated inside the embedded views.
        parts << QString::number(step.id) << step.title << QString::number(step.executionSlots.isEmpty());
        const OrderProcessDefinitionStep *definition = step.definitionStepId ? definitions.value(*step.definitionStepId) : nullptr;
        if (!definition)
            continue;
        parts << definition->title << definition->adquisitionMode;
        for (const auto &draft : _fields.draftSteps) {
            // Both sides are optional, and two empty ones would be equal. That cannot happen here,
            // as a definition was found and the step therefore has an id.
            if (draft.id == step.definitionStepId)
                parts << QString::number(int(draft.status));
        }
    }
    // The separator is a control character that ordinary titles do not contain, so "ab" with "c"
    // and "a" with "bc" give different strings.
    return parts.join(QChar(0x1f));
}

QWidget *OrderProcessExecutionWizard::_buildCaptureCard(const ExecutionStep &step,
                                                        const OrderProcessDefinitionStep *definition,
                                                        const OrderWizardDataStep &draftStep)
{
    const bool done = draftStep.status == StepStatus::done;
    // The definition's title wins; an absent definition or an empty title falls back to that of
    // the step.
    const QString title = definition && !definition->title.isEmpty() ? definition->title : step.title;
    auto *card = new CaptureCard(done ? AppTheme::tokens().surface : lowContainer(), MediaCompletionStyle::border(done));
    card->setObjectName(captureMediaKey());
    card->setAccessibleName(title);
    const QString subtitleText = qorb::tr(QStringLiteral("Capture media"));
    card->setAccessibleDescription(subtitleText);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(20, 14, 20, 14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLabel = wrapped(title, "body");
    titleLabel->setFont(AppTheme::font(17, QFont::DemiBold));
    texts->addWidget(titleLabel);
    texts->addWidget(wrapped(subtitleText, "muted"));
    row->addLayout(texts, 1);
    if (done) {
        row->addWidget(MediaCompletionStyle::check(), 0, Qt::AlignVCenter);
    } else {
        row->addWidget(ViewKit::glyph(kCameraIcon, 24, AppTheme::tokens().textMuted), 0, Qt::AlignVCenter);
    }
    // Lets the mouse through to the card, so a click on a label or icon counts as a press of the
    // button. It has to follow the filling of the layouts, as it reaches just the children that
    // exist by then.
    for (auto *child : card->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(card, &QAbstractButton::clicked, this, [this, draftStep] {
        if (!_fields.onOpenCameraStep)
            return;
        // The card outlives draft changes it does not show: the step goes as the draft has it now.
        OrderWizardDataStep step = draftStep;
        // The captured draft serves as the key and as the fallback: if the list no longer has a
        // draft with its id, the step opens as it was when the card was built.
        for (const auto &current : std::as_const(_fields.draftSteps)) {
            if (current.id == draftStep.id)
                step = current;
        }
        qorb::runDetached(callOpenCamera(_fields.onOpenCameraStep, std::move(step)), QStringLiteral("open capture step"));
    });
    return card;
}
