/*
 * Runs the order wizard: creates the order at the backend, keeps one current draft in memory, and
 * saves that draft with its upload work in the object store. _generation numbers the wizards;
 * resetting or leaving one raises it, and a create still running compares its copy after each wait
 * to find out whether its result is still wanted. Changes to the current draft are made in memory
 * first and then written as a whole. The store is opened on demand, and a failed save reopens it
 * once. Upload work can also be listed and removed across all drafts of one principal.
 */
#include "logic/drafts/order_wizard_manager.h"

#include "logic/activity_tracker.h"
#include "logic/drafts/order_wizard_data_collection.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/query_errors.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/utils/app_storage_paths.h"
#include "platform/detached_task.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

OrderWizardManager::OrderWizardManager() : BaseOdooManager("qorb.order_wizard") {}

void OrderWizardManager::setIsCollapsed(bool collapsed)
{
    _isCollapsed = collapsed;
    notifyListeners();
}

void OrderWizardManager::resetOrder()
{
    ++_generation;
    _unsettledCreate.reset();
    // A fresh shared operation makes the next createOrder start its own create instead of joining
    // one that began for the previous wizard.
    _creating = std::make_unique<qorb::SharedOperation<SaleOrderExtended>>();
    _draftOrder.set(std::nullopt);
    _orderId.set(-1);
}

void OrderWizardManager::leaveWizard(quint64 wizard)
{
    // Ignores a late call from an older wizard. If wizard 3 reports leaving after wizard 4 has
    // started, the running one is not disturbed.
    if (wizard != _generation)
        return;
    // The order stays readable (uploads still name it); the next start resets it.
    qCInfo(log()) << "The order wizard was left; its saves end";
    ++_generation;
    _unsettledCreate.reset();
    _creating = std::make_unique<qorb::SharedOperation<SaleOrderExtended>>();
}

// Updates memory only, so the callers save the draft afterwards. Process types and upload
// extensions come from the first order line; without lines the draft keeps the values it had.
void OrderWizardManager::_adoptOrder(const SaleOrderExtended &order)
{
    _orderId.set(order.id);
    _draftOrder.set(order);
    if (_draft) {
        _draft->id = order.id;
        _draft->serialNumber = order.serialNumber;
        if (order.lines && !order.lines->isEmpty()) {
            _draft->validProcessTypes = order.lines->first().validProcessTypes;
            _draft->directUploadExtensions = order.lines->first().directUploadExtensions;
        }
    }
}

namespace {

// The backend has named the order: a read of it that comes back empty was lost on the way (a
// failed read answers empty), and the save may be tried again.
std::exception_ptr lostReadBack(std::exception_ptr failure, qint64 made)
{
    // Rethrowing is how the stored exception's type is found. A rejected write and a meanwhile
    // confirmed order come back unchanged, a StateError becomes a runtime_error naming the order,
    // and anything else is returned as it was.
    try {
        std::rethrow_exception(failure);
    } catch (const WriteRejectedError &) {
    } catch (const OrderConfirmedMeanwhileError &) {
    } catch (const StateError &e) {
        return std::make_exception_ptr(std::runtime_error(QStringLiteral("Order %1 was made but could not be read back: %2")
                                                              .arg(made)
                                                              .arg(QString::fromUtf8(e.what()))
                                                              .toStdString()));
    } catch (...) {
    }
    return failure;
}

QCoro::Task<SaleOrderExtended> readBackMade(qint64 made)
{
    std::exception_ptr failure;
    try {
        co_return co_await orderManager().getOrderExtended(made);
    } catch (...) {
        failure = lostReadBack(std::current_exception(), made);
    }
    // Reached only after a failure, since a successful read has already returned from inside the
    // try block.
    std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<SaleOrderExtended> OrderWizardManager::createOrder(Json values)
{
    // Two creates at once would make two orders: the second takes the outcome of the first.
    auto start = [this, values = std::move(values)]() mutable { return _createOrder(std::move(values)); };
    QCoro::Task<SaleOrderExtended> running = _creating->run(std::move(start));
    co_return co_await std::move(running);
}

QCoro::Task<SaleOrderExtended> OrderWizardManager::_createOrder(Json values)
{
    // While this coroutine is suspended the manager can be destroyed, which clears self, or the
    // wizard can be left, which moves _generation away from the copy taken here. Both have to be
    // checked after a wait before the order is adopted.
    QPointer<OrderWizardManager> self(this);
    const quint64 generation = _generation;
    // A remembered order counts only for the wizard that made it; the generation stored with it is
    // compared with the current one.
    if (_unsettledCreate && _unsettledCreate->wizard == generation) {
        // The backend named the order an earlier attempt made: it is read again, not made twice.
        const qint64 made = _unsettledCreate->made;
        SaleOrderExtended order = co_await readBackMade(made);
        if (!self)
            throw WizardLeftError();
        _ensureCurrent(generation);
        // The order read back decides between three ways on: never confirmed, it is updated and
        // adopted; cancelled, it is forgotten and the code continues to a normal create; in any
        // other state the attempt ends with an exception.
        if (order.neverConfirmed()) {
            // The order takes the wizard's choices as they are now, as a configured order
            // does: a write between the attempts may have reached the backend unanswered.
            Json update = OdooOrderManager::reconfigurationValues(order, values);
            order = co_await orderManager().update(made, std::move(update));
            if (!self)
                throw WizardLeftError();
            _ensureCurrent(generation);
            qCInfo(log()) << "Order" << order.id << "made by an earlier attempt is read back and adopted";
            // Cleared only after the update has succeeded. If reading or updating fails, the entry
            // remains and the next attempt returns to the same order.
            _unsettledCreate.reset();
            _adoptOrder(order);
            co_await saveIsarOrder();
            co_return order;
        }
        if (order.state != QLatin1String("cancel")) {
            // Confirmed at the backend meanwhile: someone meant that order, and another made
            // now would be a second one. It is neither configured nor made again.
            qCWarning(log()) << "Order" << made << "made by an earlier attempt is" << order.state
                             << "at the backend; no other is made";
            throw OrderConfirmedMeanwhileError(order.name);
        }
        // Cancelled at the backend meanwhile: no longer a quotation to configure.
        qCWarning(log()) << "Order" << made << "made by an earlier attempt was cancelled at the backend; a new one is made";
        _unsettledCreate.reset();
    }
    // Nothing is sent for a wizard that was left while the medium was asked for.
    std::function<void()> stillCurrent = [self, generation] {
        if (!self)
            throw WizardLeftError();
        self->_ensureCurrent(generation);
    };
    std::exception_ptr failure;
    SaleOrderExtended created;
    // Receives the id as soon as the backend names the order, so it is still known if create
    // throws afterwards. Shared ownership keeps the slot valid for the callback independently of
    // this coroutine's frame.
    auto made = std::make_shared<std::optional<qint64>>();
    std::function<void(qint64)> answered = [made](qint64 id) { *made = id; };
    try {
        created = co_await orderManager().create(values, std::move(stillCurrent), std::move(answered));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only an order the backend named is this wizard's: one made by a create whose answer
        // was lost cannot be told from another session's, and is left as a draft nobody confirms.
        if (*made) {
            qCWarning(log()).noquote() << "Order" << **made
                                       << "was created but not read back:" << qorb::exceptionText(failure);
            // Remembered only while the same wizard is current; otherwise a later wizard has no
            // use for the entry.
            if (self && generation == _generation)
                _unsettledCreate = UnsettledCreate{generation, **made};
            failure = lostReadBack(failure, **made);
        } else if (self) {
            qCWarning(log()).noquote() << "The order create failed:" << qorb::exceptionText(failure);
        }
        std::rethrow_exception(failure);
    }
    // Create can return without throwing and still give no usable id. Adopting such an order would
    // save a draft that points at nothing.
    if (created.id <= 0)
        throw StateError(QStringLiteral("The created order could not be read back"));
    if (!self)
        throw WizardLeftError();
    if (generation != _generation) {
        // As a cancelled wizard's order: left at the backend, never the next wizard's.
        qCWarning(log()) << "Order" << created.id << "was created for a wizard that was left; it is not adopted";
        throw WizardLeftError();
    }
    _unsettledCreate.reset();
    _adoptOrder(created);
    co_await saveIsarOrder();
    co_return created;
}

// The order of steps matters: the old order is cleared, a new draft is stored, and only then is
// the session checked. Without a session the placeholder is not set and no events are tracked, but
// the new draft already exists.
QCoro::Task<void> OrderWizardManager::initWizard()
{
    QPointer<OrderWizardManager> self(this);
    resetOrder();
    co_await initIsar();
    if (!self)
        co_return;
    _orderId.set(-1);
    const auto &session = odoo().session().value();
    if (!session || session->id.isEmpty())
        throw StateError(QStringLiteral("No backend session"));
    // The id -1 marks an order that exists only in the app until createOrder adopts a real one.
    _draftOrder.set(SaleOrderExtended::placeholder(-1, session->partnerId));
    activityTracker().trackEvent(QStringLiteral("order_wizard_started"));
    activityTracker().trackEvent(QStringLiteral("begin_checkout"));
}

QCoro::Task<std::shared_ptr<qorb::ObjectStore>> OrderWizardManager::_openDatabase()
{
    QPointer<OrderWizardManager> self(this);
    _database.reset();
    const QString directory = co_await AppStoragePaths().databaseDirectory();
    auto database = OrderWizardDataCollection::open(directory);
    // If the manager is gone by now, the opened store is still returned to the caller but not kept
    // here.
    if (self)
        _database = database;
    co_return database;
}

QCoro::Task<void> OrderWizardManager::initIsar()
{
    QPointer<OrderWizardManager> self(this);
    // Tries the cheapest source first: the handle already held, then an instance that is already
    // open elsewhere, and only then the directory.
    if (!_database || !_database->isOpen()) {
        _database = qorb::ObjectStore::getInstance();
        if (!_database)
            co_await _openDatabase();
    }
    if (self)
        co_await initIsarOrder();
}

QCoro::Task<void> OrderWizardManager::initIsarOrder()
{
    // Replaces the draft in memory with an empty one, and the save gives it a record of its own.
    // The previous draft's record is not deleted.
    _draft = OrderWizardData();
    co_await saveIsarOrder();
}

QCoro::Task<void> OrderWizardManager::ensureDraftOfSignedInUser()
{
    const std::optional<BackendPrincipal> principal = BackendPrincipal::current();
    // The current draft is kept only if someone is signed in and the draft has been saved and
    // belongs to that same principal. In every other case a new one is started.
    if (principal && _draft && _draft->localId != OrderWizardData::autoIncrement && _draft->principal == principal)
        co_return;
    co_await initIsar();
}

// co_return of a member lvalue would move it out (QCoro's forwarding return_value):
// members are returned as explicit copies.
QCoro::Task<std::shared_ptr<qorb::ObjectStore>> OrderWizardManager::_ensureIsarOpen()
{
    using Handle = std::shared_ptr<qorb::ObjectStore>;
    if (_database && _database->isOpen())
        co_return Handle(_database);
    _database = qorb::ObjectStore::getInstance();
    if (_database)
        co_return Handle(_database);
    co_return co_await _openDatabase();
}

void OrderWizardManager::_writeDraft()
{
    if (!_draft)
        throw StateError(QStringLiteral("No current draft to save"));
    // The owner is set on the first save and not replaced later, so a draft stays with the user
    // who began it even if another signs in.
    if (!_draft->principal)
        _draft->principal = BackendPrincipal::current();
    orderWizardDatas(*_database).put(*_draft);
    qCInfo(log()) << "Draft" << _draft->localId << "saved";
}

QCoro::Task<void> OrderWizardManager::saveIsarOrder()
{
    QPointer<OrderWizardManager> self(this);
    std::exception_ptr firstError;
    try {
        co_await _ensureIsarOpen();
        if (!self)
            co_return;
        _writeDraft();
        co_return;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the error is kept and the second
        // attempt runs after the block.
        firstError = std::current_exception();
    }
    if (!self)
        co_return;
    qCCritical(log()).noquote() << "Saving the draft failed, reopening the store:" << qorb::exceptionText(firstError);
    // The handle must be dropped before retrying, because _ensureIsarOpen would return it again as
    // long as it reports open. An error while closing is ignored, as the handle is given up
    // anyway.
    if (_database) {
        try {
            _database->close();
        } catch (...) {
        }
        _database.reset();
    }
    try {
        co_await _ensureIsarOpen();
        if (!self)
            co_return;
        _writeDraft();
    } catch (...) {
        qCCritical(log()).noquote() << "Saving the draft failed again:" << qorb::exceptionText(std::current_exception());
        throw;
    }
}

QCoro::Task<std::optional<OrderWizardData>> OrderWizardManager::getIsarOrder()
{
    QPointer<OrderWizardManager> self(this);
    if (!_database)
        co_await initIsar();
    if (!self)
        co_return std::nullopt;
    if (!_draft)
        throw StateError(QStringLiteral("No current draft to reload"));
    // The stored version replaces the one in memory, so unsaved changes are lost. If the record
    // has been deleted, _draft becomes empty and the caller gets no draft.
    _draft = orderWizardDatas(*_database).get(_draft->localId);
    co_return std::optional<OrderWizardData>(_draft);
}

void OrderWizardManager::resetIsarInstance()
{
    if (_database) {
        try {
            _database->close();
        } catch (...) {
        }
    }
    // The current draft stays in memory, and the next save opens the store again.
    _database.reset();
}

bool OrderWizardManager::discardAbandonedDraft(qint64 localId)
{
    if (localId == OrderWizardData::autoIncrement || !_database || !_database->isOpen())
        return false;
    const bool current = _draft && _draft->localId == localId;
    // For the current draft the copy in memory is judged, since it may hold an order id or upload
    // work that has not been saved yet.
    const std::optional<OrderWizardData> draft = current ? _draft : orderWizardDatas(*_database).get(localId);
    // Only a draft with neither an order id nor upload work counts as abandoned. One of the two is
    // enough to keep it.
    if (!draft || draft->id || draft->holdsUploadWork())
        return false;
    if (!orderWizardDatas(*_database).remove(localId))
        return false;
    // The empty draft carries no stored identifier, so the next save creates a new record instead
    // of reviving the removed one.
    if (current)
        _draft = OrderWizardData();
    qCInfo(log()) << "Abandoned draft" << localId << "removed";
    return true;
}

// Errors outrank uploads, and uploads outrank waiting: done, error and uploading together give
// error, while done and pending give pending. A step without medias is done, because 0 equals 0.
StepStatus OrderWizardManager::rolledUpStatus(const OrderWizardDataStep &step)
{
    int done = 0, errors = 0, uploading = 0;
    for (const auto &media : step.medias) {
        done += media.status == MediaStatus::done;
        errors += media.status == MediaStatus::error;
        uploading += media.status == MediaStatus::uploading;
    }
    if (done == step.medias.size())
        return StepStatus::done;
    if (errors > 0)
        return StepStatus::error;
    if (uploading > 0)
        return StepStatus::uploading;
    return StepStatus::pending;
}

QCoro::Task<QList<OrderProcessUploadWork>> OrderWizardManager::listOrderProcessUploadWork()
{
    const std::optional<OrderWizardData> draft = co_await getIsarOrder();
    co_return draft ? draft->orderProcessUploadWork : QList<OrderProcessUploadWork>{};
}

QCoro::Task<void> OrderWizardManager::saveOrderProcessUploadWork(OrderProcessUploadWork work)
{
    QPointer<OrderWizardManager> self(this);
    const std::optional<OrderWizardData> draft = co_await getIsarOrder();
    if (!self || !draft || !_draft)
        co_return;
    // Work for the same slot is replaced, not added twice: with slots A and B stored, saving a new
    // A leaves B followed by the new A.
    QList<OrderProcessUploadWork> works;
    for (const auto &existing : _draft->orderProcessUploadWork) {
        if (!existing.sameSlot(work))
            works.append(existing);
    }
    works.append(work);
    _draft->orderProcessUploadWork = std::move(works);
    co_await saveIsarOrder();
}

QCoro::Task<void> OrderWizardManager::removeOrderProcessUploadWork(QString fileKey)
{
    QPointer<OrderWizardManager> self(this);
    const std::optional<OrderWizardData> draft = co_await getIsarOrder();
    if (!self || !draft || !_draft)
        co_return;
    _draft->orderProcessUploadWork.removeIf(
        [&fileKey](const OrderProcessUploadWork &work) { return work.fileKey == fileKey; });
    // The draft is saved even when no work had this key.
    co_await saveIsarOrder();
}

QCoro::Task<QList<OrderProcessUploadWork>> OrderWizardManager::listAllOrderProcessUploadWork()
{
    co_return co_await listOrderProcessUploadWorkOf(BackendPrincipal::current());
}

QCoro::Task<QList<OrderProcessUploadWork>> OrderWizardManager::listOrderProcessUploadWorkOf(
    std::optional<BackendPrincipal> principal)
{
    QPointer<OrderWizardManager> self(this);
    QList<OrderProcessUploadWork> works;
    if (!principal)
        co_return works;
    const auto database = co_await _ensureIsarOpen();
    // Opening the store and reading it are two slices of UI-thread time, not one.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The pause lets other code run, which may destroy the manager or close the store, so both are
    // checked again. The local handle keeps the store object itself alive.
    if (!self || !database->isOpen())
        co_return works;
    for (const auto &entry : orderWizardDatas(*database).withWorkOf(*principal)) {
        // An unreadable draft is logged and skipped, so the work in the other drafts is still
        // listed.
        if (!entry.draft) {
            qCWarning(log()).noquote() << entry.error;
            continue;
        }
        // The current draft as held in memory.
        const OrderWizardData &draft = _draft && _draft->localId == entry.localId ? *_draft : *entry.draft;
        // The copy in memory may differ from the stored one that the index matched, so its owner
        // is compared once more.
        if (draft.principal == principal)
            works.append(draft.orderProcessUploadWork);
    }
    co_return works;
}

QCoro::Task<void> OrderWizardManager::removeOrderProcessUploadWorkOf(
    std::optional<BackendPrincipal> principal, QString fileKey)
{
    QPointer<OrderWizardManager> self(this);
    // The key is a by-value parameter and lives in the coroutine's frame, so the captured
    // reference stays valid across the waits below.
    auto hasKey = [&fileKey](const OrderProcessUploadWork &work) { return work.fileKey == fileKey; };
    // The current draft is changed in memory before the first wait, so code that runs meanwhile no
    // longer sees the removed work there.
    const bool currentChanged = _draft && _draft->orderProcessUploadWork.removeIf(hasKey) > 0;
    if (principal) {
        const auto database = co_await _ensureIsarOpen();
        if (!self)
            co_return;
        QList<OrderWizardData> changed;
        for (auto &entry : orderWizardDatas(*database).withWorkOf(*principal)) {
            // The current draft was handled above. Writing its stored copy here would put an older
            // version over changes that exist only in memory.
            if (!entry.draft || (_draft && _draft->localId == entry.localId))
                continue;
            if (entry.draft->orderProcessUploadWork.removeIf(hasKey) > 0)
                changed.append(*entry.draft);
        }
        if (!changed.isEmpty()) {
            // Collecting the changed drafts first allows one transaction for all of them, and none
            // when nothing matched.
            database->writeTxn([&changed](qorb::ObjectStore::WriteTxn &txn) {
                for (auto &draft : changed)
                    OrderWizardDataCollection::put(txn, draft);
            });
        }
    }
    // Saved last and outside the principal check, so the current draft's removal is stored even
    // when no principal was given.
    if (currentChanged)
        co_await saveIsarOrder();
}
