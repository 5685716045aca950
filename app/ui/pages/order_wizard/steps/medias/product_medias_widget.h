#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "logic/uploads/process_files/execution_snapshot.h"
#include "model/product_extended.h"
#include "platform/observable.h"
#include "ui/pages/order_wizard/order_step_wizard_page.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
namespace qorb {
class WakeLock;
}

// The wizard's "medias" step: settles how the order line's patient data is acquired
// (guided camera capture, "steps", or direct upload of files, "direct_upload"), stores
// the choice on the line and then drives the chosen way. It works on the first line of
// the draft order and starts when it is first shown.
class ProductMediasWidget : public OrderStepWizardPage {
    Q_OBJECT
public:
    struct ProcessType {
        char32_t icon;
        QString label;
    };
    struct ProcessTypeEntry {
        QString type;
        ProcessType info;
    };
    // "steps" then "direct_upload", labels in the current language.
    static QList<ProcessTypeEntry> processTypesInfo();
    // The entries of `types` that processTypesInfo knows, in input order.
    static QStringList supportedProcessTypes(const QStringList &types);
    // Key (object name) of a choice card.
    static QString processTypeSelectionKey(const QString &type);
    // Trimmed, leading dots dropped, letters/digits/"_"/"-" only (not leading "_" or "-"),
    // lower-cased, first occurrence of each kept in input order.
    static QStringList normalizeFilePickerExtensions(const QStringList &extensions);
    // Whether the last suffix of `fileName`, in any letter case, is one of `extensions`
    // (normalised): "SHEET.PDF" is a pdf, "notes.pdf.txt" and a name without one are not.
    static bool hasAllowedExtension(const QString &fileName, const QStringList &extensions);
    // Picks one file for an order-process slot of the line and hands it to the upload
    // manager; false when no file was taken. Without a usable extension it only tells the
    // user (over `context`) and opens no dialog. A picked file of another type is not taken:
    // OrderProcessFileUploadActions::FileTypeRefused, which the slot shows.
    static QCoro::Task<bool> selectProcessFile(QPointer<QWidget> context, QStringList extensions, qint64 lineId,
                                               ExecutionSlot slot);

    explicit ProductMediasWidget(ProductExtended product, RequestNextStep onRequestNextStep = {},
                                 QWidget *parent = nullptr);
    ~ProductMediasWidget() override;

    // Creates the draft order when none exists yet (false when that failed); the load awaits
    // it first, so a product without a configuration step still gets its order line.
    void setEnsureOrder(std::function<QCoro::Task<bool>()> ensureOrder) { _ensureOrder = std::move(ensureOrder); }

    bool isDirty() const override;
    QCoro::Task<bool> save() override;

    enum class View { notStarted, loading, loadFailure, choice, captureOverview, directUpload, noProcessType };
    View view() const { return _view; }
    const std::optional<QString> &processType() const { return _processType; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _start();
    void _watchDraft();
    void _draftStored(qint64 localId);
    QCoro::Task<void> _initAsyncs();
    void _retry();
    std::optional<qint64> _activeOrderLineId() const;
    void _rebuild();
    void _setView(View view, const QString &signature);
    QWidget *_loadFailureWidget();
    QWidget *_getProcessSelectionWidget();
    QCoro::Task<void> _selectProcessType(QString type);
    QWidget *_getStepsWidget();
    void _initiate();
    // "Resume": steps uploading with no media uploading go back to pending.
    void _resumeStalledSteps();
    static QCoro::Task<void> retryFailedUploads(QPointer<ProductMediasWidget> self);
    static QCoro::Task<void> continueToLastStep(QPointer<ProductMediasWidget> self);
    QWidget *_getDirectUploadWidget();
    void _directUploadBack();
    QCoro::Task<void> _openCameraStep(OrderWizardDataStep step);
    QCoro::Task<bool> _incomplete(QString key, QString title, QString text);

    ProductExtended _product;
    std::optional<qint64> _activeLineId;
    std::optional<QString> _processType;
    bool _started = false;
    bool _showSteps = false;
    bool _showDirectUpload = false;
    // The back action of the direct-upload view asked for the choice again.
    bool _choiceAgain = false;
    bool _isLoading = true;
    bool _loadFailed = false;
    // The load failed because the step started without a draft store or draft.
    bool _noDraft = false;
    // The load failed because the draft order could not be created.
    bool _orderFailed = false;
    std::function<QCoro::Task<bool>()> _ensureOrder;
    bool _stepCompleted = false;
    // The stalled-upload event was sent.
    bool _deadStateTracked = false;
    // "Retry Failed Upload(s)" is re-queueing.
    bool _retryRunning = false;
    std::optional<OrderWizardData> _record;
    QMetaObject::Connection _storeConnection;
    qorb::Subscription _lineMediasSubscription;
    // Held from the start until the step is destroyed.
    std::unique_ptr<qorb::WakeLock> _wakeLock;

    View _view = View::notStarted;
    QString _signature;
    QPointer<QWidget> _content;
    QVBoxLayout *_layout;
};
