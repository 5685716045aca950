#pragma once

// Views over an order line's execution snapshot and the upload manager's slot state:
// the direct-upload list of the medias step and the step/slot cards it (and the retake
// block) embed. They never call the server: their owner's callbacks do.

#include "logic/drafts/order_wizard_data.h"
#include "logic/uploads/process_files/execution_snapshot.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "model/order_process_definition_step.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// The look of a completed item.
class MediaCompletionStyle {
public:
    // Green shade 700.
    static QColor completeColor();
    // A check-circle glyph in the complete colour, named "Uploaded" for assistive tools.
    static QLabel *check(QWidget *parent = nullptr);
    // An item's border: the complete colour, else the theme's outline colour.
    static QColor border(bool complete);
};

// A rounded box with a border, painted behind its children.
class OutlinedBox : public QWidget {
public:
    OutlinedBox(QColor fill, QColor border, QWidget *parent = nullptr);
    void setColors(QColor fill, QColor border);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _fill;
    QColor _border;
};

// The four upload-manager observables both views read. The manager owns them and outlives
// the views.
struct OrderProcessFileUploadObservables {
    OrderProcessFileUploadManager::SnapshotValue *snapshot = nullptr;
    qorb::Observable<OrderProcessFileUploadManager::SlotStatuses> *slotStatuses = nullptr;
    qorb::Observable<std::optional<OrderProcessFileUploadLoadFailure>> *loadFailure = nullptr;
    qorb::Observable<QMap<qint64, LocalUploadSelection>> *localSelections = nullptr;

    // The manager's own (the line being edited).
    static OrderProcessFileUploadObservables of(OrderProcessFileUploadManager &manager);
    // The same with the per-line snapshot of `lineId`.
    static OrderProcessFileUploadObservables ofLine(OrderProcessFileUploadManager &manager, qint64 lineId);
};

// Callbacks the owner hands to the views.
namespace OrderProcessFileUploadActions {
using Action = std::function<QCoro::Task<void>()>;
// True when a file was picked and handed to the upload manager.
using SelectFile = std::function<QCoro::Task<bool>(ExecutionSlot slot, QStringList allowedExtensions)>;
using Submit = std::function<QCoro::Task<void>(ExecutionSlot slot)>;
using OpenCameraStep = std::function<QCoro::Task<void>(OrderWizardDataStep step)>;

// Raised by SelectFile for a picked file of a type the slot does not take: the slot says so
// and keeps the file it had.
class FileTypeRefused : public std::runtime_error {
public:
    FileTypeRefused(QString fileName, QStringList allowed);
    QString fileName;
    QStringList allowed;
};
} // namespace OrderProcessFileUploadActions

// Execution steps with their file slots: per slot what the server and the upload manager
// know of it, and the actions that fit (select or replace, upload, retry, open the file).
class OrderProcessFileUploadSlots : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        OrderProcessFileUploadObservables uploads;
        // Only these execution steps / slots; none: all.
        std::optional<QSet<qint64>> stepIds;
        std::optional<QSet<qint64>> slotIds;
        // The steps shown on one screen with these: a slot title used more than once among
        // them is followed by its step's title. None: the steps of this view.
        std::optional<QSet<qint64>> screenStepIds;
        // Takes the height of its content and does not scroll by itself.
        bool embedded = false;
        // Optional; also called once on creation.
        OrderProcessFileUploadActions::Action onRefresh;
        // Optional; the load-failure view's "Back".
        OrderProcessFileUploadActions::Action onBack;
        OrderProcessFileUploadActions::SelectFile onSelectFile;
        OrderProcessFileUploadActions::Submit onSubmit;
    };

    explicit OrderProcessFileUploadSlots(Fields fields, QWidget *parent = nullptr);
    ~OrderProcessFileUploadSlots() override;

    // New fields from the owner; the selection listener follows a new observable.
    void setFields(Fields fields);
    // Rebuilds only when the steps sharing the screen change.
    void setScreenStepIds(const QSet<qint64> &stepIds);
    const Fields &fields() const { return _fields; }

    // Slots a file was picked for through this view during its life.
    const QSet<qint64> &selectedSlotIds() const { return _selectedSlotIds; }

    // Object names of a slot's parts.
    static QString uploadedSlotStateKey(qint64 slotId);
    static QString uploadFileActionKey(qint64 slotId);
    static QString selectFileActionKey(qint64 slotId);
    static QString slotContainerKey(qint64 slotId);
    // The slot's message about a picked file it did not take.
    static QString refusedFileKey(qint64 slotId);

private:
    // The list, its step cards and their slots, kept across reads and changed in place.
    class SlotList;
    class StepCard;
    class SlotBox;

    void _subscribe();
    // Brings the view up to the observables. A read that changes nothing changes no widget; a
    // change keeps the buttons it still shows (the focus and the accessible objects stay), and
    // waits while one of them is held down.
    void _rebuild();
    QWidget *_buildLoadFailure();
    // Each returns whether it changed a widget.
    bool _updateList(const ExecutionSnapshot &snapshot, const OrderProcessFileUploadManager::SlotStatuses &statuses,
                     const QString &focusName);
    bool _updateStep(StepCard *card, const ExecutionStep &step, const QList<ExecutionSlot> &shown, ExecutionState state,
                     const OrderProcessFileUploadManager::SlotStatuses &statuses, const QString &focusName);
    bool _updateSlot(SlotBox *box, const ExecutionStep &step, const ExecutionSlot &slot, ExecutionState state,
                     const OrderProcessFileUploadManager::SlotStatuses &statuses, const QString &focusName);
    void _openLocalFile(LocalUploadSelection selection);
    void _selectionChanged();
    void _select(ExecutionSlot slot);
    void _submit(ExecutionSlot slot);
    static QCoro::Task<void> _selectTask(QPointer<OrderProcessFileUploadSlots> self,
                                         OrderProcessFileUploadActions::SelectFile select, ExecutionSlot slot);
    static QCoro::Task<void> _openTask(QPointer<OrderProcessFileUploadSlots> self, LocalUploadSelection selection);
    void _refresh();
    static QCoro::Task<void> _refreshTask(QPointer<OrderProcessFileUploadSlots> self,
                                          OrderProcessFileUploadActions::Action refresh);

    Fields _fields;
    QSet<qint64> _selectedSlotIds;
    // Per slot, the last picked file that was not taken and the allowed formats (worded when
    // shown); gone once a file is taken.
    QHash<qint64, QHash<QString, QString>> _refusedFiles;
    // The slot statuses of the last build.
    OrderProcessFileUploadManager::SlotStatuses _shownStatuses;
    QSet<QString> _sharedSlotTitles;
    std::vector<qorb::Subscription> _subscriptions;
    QVBoxLayout *_layout = nullptr;
    QPointer<QWidget> _content;
    // Not embedded: the list's scroll area, kept across rebuilds.
    QPointer<QScrollArea> _scroll;
    QPointer<SlotList> _list;
    // The spinner and the failure view while shown, and the words the failure view shows.
    QPointer<QWidget> _spinner;
    QPointer<QWidget> _failure;
    QString _failureWords;
    // Refreshes started here and still running; "Retry" waits for them.
    int _refreshing = 0;
    QPointer<QWidget> _retry;
    // The fixed words of the last build, in the language they were shown in.
    QString _words;
};

// The direct-upload view of the medias step: the execution steps meant for direct upload,
// a camera step of the draft as a capture card, the others as their slots.
class OrderProcessExecutionWizard : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        OrderProcessFileUploadObservables uploads;
        qorb::Observable<QList<OrderProcessDefinitionStep>> *definitionSteps = nullptr;
        // The draft's capture steps as last emitted.
        QList<OrderWizardDataStep> draftSteps;
        OrderProcessFileUploadActions::OpenCameraStep onOpenCameraStep;
        OrderProcessFileUploadActions::Action onRefresh;
        OrderProcessFileUploadActions::Action onBack;
        OrderProcessFileUploadActions::SelectFile onSelectFile;
        OrderProcessFileUploadActions::Submit onSubmit;
    };

    explicit OrderProcessExecutionWizard(Fields fields, QWidget *parent = nullptr);
    ~OrderProcessExecutionWizard() override;

    void setDraftSteps(QList<OrderWizardDataStep> steps);
    const Fields &fields() const { return _fields; }

    // Object name of every capture card.
    static QString captureMediaKey();

private:
    void _rebuild();
    // Everything the view shows beside its step views' slots.
    QString _look() const;
    QWidget *_buildCaptureCard(const ExecutionStep &step, const OrderProcessDefinitionStep *definition,
                               const OrderWizardDataStep &draftStep);
    OrderProcessFileUploadSlots *_embeddedSlots(qint64 stepId, const QSet<qint64> &screenStepIds);
    OrderProcessFileUploadSlots::Fields _slotsFields() const;

    Fields _fields;
    std::vector<qorb::Subscription> _subscriptions;
    // Kept across rebuilds so that their picks and their single refresh survive.
    QMap<qint64, QPointer<OrderProcessFileUploadSlots>> _stepSlots;
    QPointer<OrderProcessFileUploadSlots> _failureSlots;
    QVBoxLayout *_layout = nullptr;
    QPointer<QWidget> _content;
    // The list's scroll area, kept across rebuilds.
    QPointer<QScrollArea> _scroll;
    QString _shownLook;
};
