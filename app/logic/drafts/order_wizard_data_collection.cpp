/*
 * Stores order drafts as encoded records in an object store and reads them back as
 * OrderWizardData. A write hands the store the serialized bytes together with the index values
 * taken from the same draft. Bulk reads wrap each record in an entry, so one that cannot be
 * decoded does not stop the rest, while a single read lets the error through. The collection holds
 * only a reference, so the store must outlive it.
 */
#include "logic/drafts/order_wizard_data_collection.h"

#include "logic/drafts/order_wizard_data_serializer.h"

namespace {

OrderWizardData readDraft(qint64 localId, const QByteArray &bytes)
{
    try {
        return drafts::_orderWizardDataDeserialize(localId, bytes);
    } catch (const qorb::ObjectStoreError &e) {
        // Adds the identifier, so that a failure among many drafts can be traced to its record.
        throw qorb::ObjectStoreError("Draft " + std::to_string(localId) + " cannot be read: " + e.what());
    }
}

OrderWizardDataCollection::Entry readEntry(const qorb::StoredRecord &record)
{
    OrderWizardDataCollection::Entry entry;
    entry.localId = record.localId;
    try {
        entry.draft = readDraft(record.localId, record.bytes);
    } catch (const qorb::ObjectStoreError &e) {
        entry.error = QString::fromStdString(e.what());
    }
    return entry;
}

} // namespace

std::shared_ptr<qorb::ObjectStore> OrderWizardDataCollection::open(const QString &directory)
{
    return qorb::ObjectStore::open(directory, drafts::orderWizardDataSchema());
}

std::optional<OrderWizardData> OrderWizardDataCollection::get(qint64 localId) const
{
    const std::optional<QByteArray> bytes = _store.get(localId);
    if (!bytes)
        return std::nullopt;
    return readDraft(localId, *bytes);
}

std::vector<OrderWizardDataCollection::Entry> OrderWizardDataCollection::all() const
{
    std::vector<Entry> entries;
    for (const qorb::StoredRecord &record : _store.all())
        entries.push_back(readEntry(record));
    return entries;
}

void OrderWizardDataCollection::put(OrderWizardData &draft)
{
    _store.writeTxn([&draft](qorb::ObjectStore::WriteTxn &txn) { put(txn, draft); });
}

void OrderWizardDataCollection::put(qorb::ObjectStore::WriteTxn &txn, OrderWizardData &draft)
{
    // The identifier returned by the store is written back into the draft, so a later put of the
    // same object updates that record instead of adding another.
    draft.localId = txn.put(draft.localId, drafts::_orderWizardDataSerialize(draft), drafts::orderWizardDataIndexValues(draft));
}

std::vector<OrderWizardDataCollection::Entry> OrderWizardDataCollection::withWorkOf(
    const BackendPrincipal &principal) const
{
    std::vector<Entry> entries;
    const auto records = _store.where({{QString::fromLatin1(drafts::principalIndex), principal.storageKey()},
        {QString::fromLatin1(drafts::holdsWorkIndex), 1}});
    for (const qorb::StoredRecord &record : records) {
        Entry entry = readEntry(record);
        // The index matches on a storage key, so the decoded owner is compared again. An
        // unreadable draft has no owner to compare and stays in the result with its error.
        if (!entry.draft || entry.draft->principal == principal)
            entries.push_back(std::move(entry));
    }
    return entries;
}

bool OrderWizardDataCollection::remove(qint64 localId)
{
    bool removed = false;
    _store.writeTxn([&](qorb::ObjectStore::WriteTxn &txn) { removed = txn.remove(localId); });
    return removed;
}
