#pragma once

#include "logic/drafts/order_wizard_data.h"
#include "platform/object_store/object_store.h"

#include <QByteArray>
#include <QByteArrayView>

#include <variant>

// The stored form of the draft records: schema identifiers, property numbers (the
// alphabetical order of the property names; `principal` came later and is 6), and for
// each type an upper bound of its size, a writer, a reader and a one-property reader.
namespace drafts {

constexpr qint64 orderWizardDataSchemaId = 6278023879063168997LL;
constexpr qint64 orderWizardDataStepSchemaId = -209157445328424314LL;
constexpr qint64 orderWizardDataStepMediaSchemaId = 793817452650262969LL;
constexpr qint64 orderProcessUploadWorkSchemaId = 1792996391798378113LL;
constexpr qint64 orderWizardDataIdIndexId = -3268401673993471357LL;
constexpr qint64 orderWizardDataPrincipalIndexId = 4417935120358706823LL;
constexpr qint64 orderWizardDataHoldsWorkIndexId = -7025664183916203409LL;

// Version 2 added the principal (its storage key, 0 for none) and holdsWork (0 or 1) indexes.
const qorb::ObjectStoreSchema &orderWizardDataSchema();
constexpr const char *principalIndex = "principal";
constexpr const char *holdsWorkIndex = "holdsWork";
// The index values stored with a draft, in the schema's order.
QList<std::optional<qint64>> orderWizardDataIndexValues(const OrderWizardData &draft);

// One property as read on its own.
using PropertyValue = std::variant<std::optional<qint64>, bool, std::optional<QString>, std::optional<QStringList>,
    StepStatus, MediaStatus, OrderProcessUploadWorkState, QList<OrderWizardDataStep>, QList<OrderWizardDataStepMedia>,
    QList<OrderProcessUploadWork>, std::optional<BackendPrincipal>>;

qsizetype _orderWizardDataEstimateSize(const OrderWizardData &draft);
QByteArray _orderWizardDataSerialize(const OrderWizardData &draft);
// localId is the record's identifier. Throws qorb::ObjectStoreError on a malformed record.
OrderWizardData _orderWizardDataDeserialize(qint64 localId, QByteArrayView bytes);
PropertyValue _orderWizardDataDeserializeProp(QByteArrayView bytes, int propertyId);

qsizetype _orderWizardDataStepEstimateSize(const OrderWizardDataStep &step);
QByteArray _orderWizardDataStepSerialize(const OrderWizardDataStep &step);
OrderWizardDataStep _orderWizardDataStepDeserialize(QByteArrayView bytes);
PropertyValue _orderWizardDataStepDeserializeProp(QByteArrayView bytes, int propertyId);

qsizetype _orderWizardDataStepMediaEstimateSize(const OrderWizardDataStepMedia &media);
QByteArray _orderWizardDataStepMediaSerialize(const OrderWizardDataStepMedia &media);
OrderWizardDataStepMedia _orderWizardDataStepMediaDeserialize(QByteArrayView bytes);
PropertyValue _orderWizardDataStepMediaDeserializeProp(QByteArrayView bytes, int propertyId);

qsizetype _orderProcessUploadWorkEstimateSize(const OrderProcessUploadWork &work);
QByteArray _orderProcessUploadWorkSerialize(const OrderProcessUploadWork &work);
OrderProcessUploadWork _orderProcessUploadWorkDeserialize(QByteArrayView bytes);
PropertyValue _orderProcessUploadWorkDeserializeProp(QByteArrayView bytes, int propertyId);

} // namespace drafts
