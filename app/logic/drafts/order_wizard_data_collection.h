#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "platform/object_store/object_store.h"

#include <QString>

#include <memory>
#include <vector>

// The draft collection of an open store.
class OrderWizardDataCollection {
public:
    explicit OrderWizardDataCollection(qorb::ObjectStore &store) : _store(store) {}

    // Opens (or reuses) the default instance in `directory` with the draft schema.
    static std::shared_ptr<qorb::ObjectStore> open(const QString &directory);

    // Absent when there is no such record; a record that cannot be read fails, naming the draft.
    std::optional<OrderWizardData> get(qint64 localId) const;

    // One entry per record, in identifier order; an unreadable draft carries its error.
    struct Entry {
        qint64 localId = 0;
        std::optional<OrderWizardData> draft;
        QString error;
    };
    std::vector<Entry> all() const;
    // The drafts of `principal` that hold upload work, read through the indexes: the
    // other records are not decoded.
    std::vector<Entry> withWorkOf(const BackendPrincipal &principal) const;

    // Stores the draft in one write transaction; a new draft gets its localId here.
    void put(OrderWizardData &draft);
    static void put(qorb::ObjectStore::WriteTxn &txn, OrderWizardData &draft);
    // Deletes the draft in one write transaction; false when there was none.
    bool remove(qint64 localId);

private:
    qorb::ObjectStore &_store;
};

inline OrderWizardDataCollection orderWizardDatas(qorb::ObjectStore &store)
{
    return OrderWizardDataCollection(store);
}
