#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "logic/odoo/base_odoo_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "model/product_extended.h"
#include "model/sale_order_extended.h"
#include "platform/json.h"
#include "platform/object_store/object_store.h"
#include "platform/observable.h"
#include "platform/shared_operation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A chosen extra whose drop-down holds no value; the message names it for the user.
class MissingChoice : public std::runtime_error {
public:
    explicit MissingChoice(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A step's save that was overtaken by a reset or a new start of the wizard; it changed
// nothing after that.
class WizardLeftError : public std::runtime_error {
public:
    WizardLeftError() : std::runtime_error("the order wizard was left") {}
};

// Keeps the order wizard's progress: the current draft in the local draft store, the
// order being drafted, and the durable work of direct process-file uploads.
class OrderWizardManager : public BaseOdooManager {
    Q_OBJECT
public:
    OrderWizardManager();

    qorb::Observable<qint64> &orderId() { return _orderId; }
    qorb::Observable<std::optional<SaleOrderExtended>> &draftOrder() { return _draftOrder; }
    qorb::Observable<std::optional<QString>> &laterality() { return _laterality; }

    // The default store instance, when one is held (it may have been closed elsewhere).
    const std::shared_ptr<qorb::ObjectStore> &database() const { return _database; }
    // The current draft; edited in place by its users, who then call saveIsarOrder.
    std::optional<OrderWizardData> &draft() { return _draft; }

    bool isCollapsed() const { return _isCollapsed; }
    void setIsCollapsed(bool collapsed);

    QCoro::Task<void> initWizard();
    void resetOrder();
    // The wizard started last, as a token for leaveWizard.
    quint64 currentWizard() const { return _generation; }
    // A wizard that goes without a reset (closed by navigation, the session ended): when it is
    // still the current one, its saves end as on a reset.
    void leaveWizard(quint64 wizard);
    // Creates the order at the backend and makes it the wizard's draft order: the draft takes
    // its id, serial number and its first line's process types and upload extensions, and is
    // stored. Throws when the created order cannot be read back, and WizardLeftError when the
    // wizard was reset or left meanwhile (an order made then is left, never adopted).
    // A create that the backend answered with an id but whose read-back failed: the next create
    // of the same wizard reads that order again instead of making another, and writes it the
    // variants and no-variant values of its own values (the user may have chosen again); an
    // order cancelled meanwhile is left as it is and a new one made; one confirmed meanwhile is
    // left and the retry fails with OrderConfirmedMeanwhileError, making none. A create
    // without a usable answer is simply made again; an order it may have made stays an
    // unconfirmed draft. A create of the same wizard while one runs (a double press) takes
    // that one's outcome instead of making a second order.
    QCoro::Task<SaleOrderExtended> createOrder(Json values);

    // The wizard steps' saves. Each builds the backend values from what its step holds,
    // writes them through the order manager and keeps the order read back as the draft
    // order; every failure reaches the caller.
    // Creates the order with the template's default variant unless the wizard has one.
    QCoro::Task<void> ensureOrder(ProductExtended product);
    // The configuration form's choices (value ids as texts, by attribute id): the side sets
    // the laterality; the order is created with the configured variant, or its lines take it.
    QCoro::Task<void> saveConfiguration(Json formData, ProductExtended product);
    // The measurement form's values (by attribute value id) become the first line's custom values.
    QCoro::Task<void> saveMeasurements(ProductExtended product, QVariantMap values);
    // The chosen extras replace the order's extra lines; MissingChoice for an extra whose
    // drop-down holds no value.
    QCoro::Task<void> saveExtras(Json formData, QList<ProductExtended> chosen);
    // The summary form's fields, with the stage an order takes when its summary is saved.
    QCoro::Task<void> saveSummary(QVariantMap values);
    // Writes the first line's process type, then reloads the capture steps for it (and the
    // line's upload slots on the direct-upload road).
    QCoro::Task<void> chooseProcessType(qint64 categoryId, QString processType);
    // Steps left "uploading" with no item uploading are pending again; the draft is stored.
    void resumeStalledSteps();
    QCoro::Task<void> initIsar();
    QCoro::Task<void> initIsarOrder();
    // Keeps the current draft when it is stored and belongs to the signed-in user; otherwise
    // a new stored draft of that user becomes the current one (work picked now must never
    // land in another user's draft).
    QCoro::Task<void> ensureDraftOfSignedInUser();
    QCoro::Task<std::shared_ptr<qorb::ObjectStore>> _ensureIsarOpen();
    // One failure is absorbed by closing, reopening and writing again; a second one is thrown.
    QCoro::Task<void> saveIsarOrder();
    // Reloads the current draft from the store and makes the copy current.
    QCoro::Task<std::optional<OrderWizardData>> getIsarOrder();
    void resetIsarInstance();
    // Removes the stored draft when it created no order and holds no upload work (a
    // wizard closed without ordering); true when it was removed. Throws on store failures.
    bool discardAbandonedDraft(qint64 localId);

    // Applies an upload outcome to every order-wizard item with that line media id, in the
    // current draft and in every stored draft of the signed-in principal, rolling their steps
    // up; one write transaction, and only drafts in which an item matched are written. With
    // `owner`, in that user's drafts instead (the current draft only when it is that user's).
    QCoro::Task<void> updateMediaUploadStatus(qint64 mediaId, MediaStatus status,
                                              std::optional<BackendPrincipal> owner = std::nullopt);
    // A kept photo's mark: every item with that line media id in the current draft takes
    // `status`, and the draft is stored.
    QCoro::Task<void> storeMediaStatus(qint64 mediaId, MediaStatus status);
    // A mark whose keeping failed is taken back: those items go from upload_pending to
    // pending in the current draft (not stored).
    void withdrawMediaStatus(qint64 mediaId);
    // The current draft as stored, without making it current; none without an open store, a
    // current draft or its record. Store failures reach the caller.
    std::optional<OrderWizardData> storedDraft() const;
    // The acquisition mode of the block with that id as the stored current draft holds it;
    // none when the store, the draft or the block cannot be read. Never fails.
    std::optional<QString> storedAcquisitionMode(std::optional<qint64> blockId);
    // Marks done the upload_pending or uploading items with that id in the steps of that scope (retake
    // steps or order-wizard steps), in the current draft and every stored draft of the
    // signed-in principal of `database`; a step whose items are all done becomes done. One
    // write transaction; only drafts in which an item changed are written.
    void markPendingMediaDone(qorb::ObjectStore &database, qint64 mediaId, bool retakeScope);

    // The work list of the current draft.
    QCoro::Task<QList<OrderProcessUploadWork>> listOrderProcessUploadWork();
    QCoro::Task<void> saveOrderProcessUploadWork(OrderProcessUploadWork work);
    QCoro::Task<void> removeOrderProcessUploadWork(QString fileKey);
    // The works of every stored draft of the signed-in principal (none without a session),
    // in draft order; creates no draft.
    QCoro::Task<QList<OrderProcessUploadWork>> listAllOrderProcessUploadWork();
    // The same for one principal (none: an empty list).
    QCoro::Task<QList<OrderProcessUploadWork>> listOrderProcessUploadWorkOf(std::optional<BackendPrincipal> principal);
    // Removes the works with that key from the current draft and from every stored draft
    // of the principal, saving each draft it changed.
    QCoro::Task<void> removeOrderProcessUploadWorkOf(std::optional<BackendPrincipal> principal, QString fileKey);

    // The roll-up rule: done when every item is done (also without items), else error
    // when any is, else uploading when any is, else pending.
    static StepStatus rolledUpStatus(const OrderWizardDataStep &step);

    static constexpr const char *stepResetEvent = "order_wizard_step_reset";

private:
    QCoro::Task<std::shared_ptr<qorb::ObjectStore>> _openDatabase();
    // Runs `change` over the current draft and every stored draft of the signed-in principal
    // (the current one as held in memory) and writes those it changed in one transaction. With
    // `owner`, over that user's drafts, the current one only when it is that user's.
    void _changePrincipalDrafts(qorb::ObjectStore &database, const std::function<bool(OrderWizardData &)> &change,
                                const std::optional<BackendPrincipal> &owner = std::nullopt);
    // The roll-up of one outcome over the order-wizard steps of a draft; false when no item matched.
    bool _applyMediaStatus(OrderWizardData &draft, qint64 mediaId, MediaStatus status);
    void _writeDraft();
    // Throws WizardLeftError when the wizard was reset since `generation`.
    void _ensureCurrent(quint64 generation) const;
    void _adoptOrder(const SaleOrderExtended &order);
    QCoro::Task<SaleOrderExtended> _createOrder(Json values);

    // A create of the wizard `wizard` that the backend answered with `made`, not read back.
    struct UnsettledCreate {
        quint64 wizard = 0;
        qint64 made = 0;
    };

    qorb::Observable<qint64> _orderId{-1};
    qorb::Observable<std::optional<SaleOrderExtended>> _draftOrder;
    qorb::Observable<std::optional<QString>> _laterality;
    std::shared_ptr<qorb::ObjectStore> _database;
    std::optional<OrderWizardData> _draft{OrderWizardData()};
    bool _isCollapsed = false;
    quint64 _generation = 0;
    std::optional<UnsettledCreate> _unsettledCreate;
    // The running create of the current wizard; a new one for each wizard.
    std::unique_ptr<qorb::SharedOperation<SaleOrderExtended>> _creating =
        std::make_unique<qorb::SharedOperation<SaleOrderExtended>>();
};
