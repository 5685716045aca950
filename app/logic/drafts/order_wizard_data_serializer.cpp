/*
 * Converts drafts and their nested steps, medias, upload works and principal to and from
 * numbered-property records. Serializing first computes a size estimate, gives it to a writer, and
 * then walks the object depth first, with nested objects written inline as list elements.
 * Deserializing splits a record into numbered values and fills a default object, calling the
 * nested readers for lists. The property enums tie both directions together: writer, reader and
 * one-property reader of a type must agree on them. The schema also uses the reader, to derive
 * index values from stored bytes.
 */
#include "logic/drafts/order_wizard_data_serializer.h"

#include "platform/object_store/record_codec.h"

namespace drafts {

namespace rec = qorb::record;
using qorb::ObjectStoreError;

namespace {

// Property numbers.
enum DataProp { dDirectUploadExtensions, dId, dOrderProcessUploadWork, dSerialNumber, dSteps, dValidProcessTypes, dPrincipal };
// An enumerator's position is the number written into stored records. Inserting or reordering one
// would make existing records decode into the wrong fields, so a new property belongs at the end,
// as dPrincipal does above.
enum StepProp {
    sAdquisitionMode, sDescription, sGuideHtml, sGuideInfoHtml, sGuideInfoImage, sGuideInfoUrlManual,
    sGuideInfoUrlVideo, sGuideVideo, sId, sMedias, sOrderProcessDefinitionId, sRetakeMode, sStatus, sSubtitle, sTitle
};
enum MediaProp {
    mAngle, mAngleRequired, mDescription, mId, mInclination, mInclinationRequired, mLineMediaId, mMediaType,
    mOrderProcessDefinitionStepId, mOverlayLeft, mOverlayRight, mPrecheckStatus, mRetakeAdditionalInfo, mStatus, mTitle
};
enum WorkProp { wCallbackEpoch, wFileKey, wLineId, wRetryCount, wSlotId, wState };
enum PrincipalProp { pBaseUrl, pDatabase, pUserId };

// Each count must equal the number of enumerators in its enum. It scales the size estimate and is
// also the upper limit for the property numbers that the one-property readers accept.
constexpr int dataPropCount = 7, stepPropCount = 15, mediaPropCount = 15, workPropCount = 6;

// A property header and a 64-bit value, the most any fixed property takes.
constexpr qsizetype fixedProperty = 3 + 8;

// UTF-8 needs at most 3 bytes per UTF-16 unit, and 4 more are allowed for the string itself. "abc"
// counts as 4 + 3 * 3 = 13; an absent string adds nothing beyond its share of the fixed part.
qsizetype text(const std::optional<QString> &s)
{
    return s ? 4 + 3 * s->size() : 0;
}

// The list and each string in it are allowed 4 extra bytes. For "ab" and "c" the result is 4 + (4
// + 6) + (4 + 3) = 21, and an empty list still counts 4.
qsizetype texts(const std::optional<QStringList> &list)
{
    if (!list)
        return 0;
    qsizetype size = 4;
    for (const QString &s : *list)
        size += 4 + 3 * s.size();
    return size;
}

// An out-of-range or missing byte reads as the first value.
template<typename E>
E enumeration(const rec::Value &value, quint8 count)
{
    // The type is checked before the byte is read, so a value stored as another type falls back to
    // the first enumerator instead of being decoded as a byte.
    if (value.type != rec::Type::Byte)
        return E(0);
    const quint8 index = rec::byte(value);
    // With a count of 5, the bytes 0 to 4 convert directly, and 5 or more gives the first
    // enumerator.
    return index < count ? E(index) : E(0);
}

[[noreturn]] void unknownProperty(int propertyId)
{
    throw ObjectStoreError("Unknown property with id " + std::to_string(propertyId));
}

// Writes only the properties. The caller opens and closes the surrounding element, so the same
// function serves a media inside a step and a media serialized on its own.
void writeMedia(rec::Writer &w, const OrderWizardDataStepMedia &m)
{
    w.integer(mAngle, m.angle);
    w.boolean(mAngleRequired, m.angleRequired);
    w.string(mDescription, m.description);
    w.integer(mId, m.id);
    w.integer(mInclination, m.inclination);
    w.boolean(mInclinationRequired, m.inclinationRequired);
    w.integer(mLineMediaId, m.lineMediaId);
    w.string(mMediaType, m.mediaType);
    w.integer(mOrderProcessDefinitionStepId, m.orderProcessDefinitionStepId);
    w.string(mOverlayLeft, m.overlayLeft);
    w.string(mOverlayRight, m.overlayRight);
    w.string(mPrecheckStatus, m.precheckStatus);
    w.string(mRetakeAdditionalInfo, m.retakeAdditionalInfo);
    // The enumerator's numeric value is what gets stored, so the order of MediaStatus is part of
    // the record format, just as the property numbers are.
    w.byte(mStatus, quint8(m.status));
    w.string(mTitle, m.title);
}

void writeStep(rec::Writer &w, const OrderWizardDataStep &s)
{
    w.string(sAdquisitionMode, s.adquisitionMode);
    w.string(sDescription, s.description);
    w.string(sGuideHtml, s.guideHtml);
    w.string(sGuideInfoHtml, s.guideInfoHtml);
    w.string(sGuideInfoImage, s.guideInfoImage);
    w.string(sGuideInfoUrlManual, s.guideInfoUrlManual);
    w.string(sGuideInfoUrlVideo, s.guideInfoUrlVideo);
    w.string(sGuideVideo, s.guideVideo);
    w.integer(sId, s.id);
    // The element count is announced before the elements, so the loop must write exactly that
    // many, each closed by its own endObject before the list is ended.
    w.beginList(sMedias, s.medias.size());
    for (const auto &m : s.medias) {
        w.beginElement();
        writeMedia(w, m);
        w.endObject();
    }
    w.endList();
    w.integer(sOrderProcessDefinitionId, s.orderProcessDefinitionId);
    w.string(sRetakeMode, s.retakeMode);
    w.byte(sStatus, quint8(s.status));
    w.string(sSubtitle, s.subtitle);
    w.string(sTitle, s.title);
}

void writeWork(rec::Writer &w, const OrderProcessUploadWork &work)
{
    w.integer(wCallbackEpoch, work.callbackEpoch);
    w.string(wFileKey, work.fileKey);
    w.integer(wLineId, work.lineId);
    w.integer(wRetryCount, work.retryCount);
    w.integer(wSlotId, work.slotId);
    w.byte(wState, quint8(work.state));
}

void writeData(rec::Writer &w, const OrderWizardData &d)
{
    w.stringList(dDirectUploadExtensions, d.directUploadExtensions);
    w.integer(dId, d.id);
    // Upload work is stored inside the draft's own record. Changing one piece of work therefore
    // means writing the whole draft again.
    w.beginList(dOrderProcessUploadWork, d.orderProcessUploadWork.size());
    for (const auto &work : d.orderProcessUploadWork) {
        w.beginElement();
        writeWork(w, work);
        w.endObject();
    }
    w.endList();
    w.string(dSerialNumber, d.serialNumber);
    w.beginList(dSteps, d.steps.size());
    for (const auto &s : d.steps) {
        w.beginElement();
        writeStep(w, s);
        w.endObject();
    }
    w.endList();
    w.stringList(dValidProcessTypes, d.validProcessTypes);
    // A draft without an owner gets no property 6 at all, and reading such a record leaves the
    // principal empty.
    if (d.principal) {
        w.beginObject(dPrincipal);
        w.string(pBaseUrl, d.principal->baseUrl);
        w.string(pDatabase, d.principal->database);
        w.integer(pUserId, d.principal->userId);
        w.endObject();
    }
}

// The fields of a principal are not optional, so a missing or null one becomes an empty string or
// user id 0. The principal itself still counts as present.
BackendPrincipal readPrincipal(QByteArrayView bytes)
{
    BackendPrincipal p;
    for (const rec::Value &v : rec::split(bytes)) {
        switch (v.number) {
        case pBaseUrl: p.baseUrl = rec::string(v).value_or(QString()); break;
        case pDatabase: p.database = rec::string(v).value_or(QString()); break;
        case pUserId: p.userId = rec::integer(v).value_or(0); break;
        default: break;
        }
    }
    return p;
}

// Decodes the elements in stored order with the reader it is given. An exception from one element
// leaves the function, so a list is never returned partly filled.
template<typename T, typename Read>
QList<T> readList(const rec::Value &v, Read read)
{
    QList<T> out;
    for (QByteArrayView element : rec::objectList(v))
        out.append(read(element));
    return out;
}

// Shared by the four serializers, which differ only in their estimate and write function.
template<typename T, typename Write>
QByteArray serialized(const T &value, qsizetype estimate, Write write)
{
    rec::Writer w(estimate);
    write(w, value);
    return w.take();
}

} // namespace

const qorb::ObjectStoreSchema &orderWizardDataSchema()
{
    // Built once, on the first call, and then shared by reference. The indexes listed here must
    // keep the same order as the values returned by orderWizardDataIndexValues, because those are
    // matched by position.
    static const qorb::ObjectStoreSchema schema{
        {QStringLiteral("OrderWizardData"), orderWizardDataSchemaId},
        {{QStringLiteral("OrderWizardDataStep"), orderWizardDataStepSchemaId},
            {QStringLiteral("OrderWizardDataStepMedia"), orderWizardDataStepMediaSchemaId},
            {QStringLiteral("OrderProcessUploadWork"), orderProcessUploadWorkSchemaId}},
        {{QStringLiteral("id"), orderWizardDataIdIndexId},
            {QString::fromLatin1(principalIndex), orderWizardDataPrincipalIndexId},
            {QString::fromLatin1(holdsWorkIndex), orderWizardDataHoldsWorkIndexId}},
        2,
        [](QByteArrayView bytes) -> QList<std::optional<qint64>> {
            // Recomputes the index values from stored bytes alone. The identifier can be passed as
            // 0 because none of the index values depends on it.
            try {
                return orderWizardDataIndexValues(_orderWizardDataDeserialize(0, bytes));
            } catch (const ObjectStoreError &) {
                return {}; // unreadable: left out of indexed look-ups
            }
        },
    };
    return schema;
}

QList<std::optional<qint64>> orderWizardDataIndexValues(const OrderWizardData &draft)
{
    // A draft with order id 42, no principal and some upload work gives 42, 0, 1. Before the order
    // exists the first value is empty rather than 0.
    return {draft.id, BackendPrincipal::storageKeyOf(draft.principal), draft.holdsUploadWork() ? 1 : 0};
}

// OrderWizardDataStepMedia

qsizetype _orderWizardDataStepMediaEstimateSize(const OrderWizardDataStepMedia &m)
{
    // The fixed share covers all fifteen properties, and the texts are added on top. A media whose
    // only text is the title "abc" is estimated at 15 * 11 + 13 = 178 bytes.
    return mediaPropCount * fixedProperty + text(m.title) + text(m.description) + text(m.mediaType) +
           text(m.overlayLeft) + text(m.overlayRight) + text(m.precheckStatus) + text(m.retakeAdditionalInfo);
}

QByteArray _orderWizardDataStepMediaSerialize(const OrderWizardDataStepMedia &m)
{
    return serialized(m, _orderWizardDataStepMediaEstimateSize(m), writeMedia);
}

// Starts from a default object, so a property missing from the record keeps its default. Unknown
// numbers are skipped, which lets a record with additional properties still be read.
OrderWizardDataStepMedia _orderWizardDataStepMediaDeserialize(QByteArrayView bytes)
{
    OrderWizardDataStepMedia m;
    for (const rec::Value &v : rec::split(bytes)) {
        switch (v.number) {
        case mAngle: m.angle = rec::integer(v); break;
        case mAngleRequired: m.angleRequired = rec::boolean(v); break;
        case mDescription: m.description = rec::string(v); break;
        case mId: m.id = rec::integer(v); break;
        case mInclination: m.inclination = rec::integer(v); break;
        case mInclinationRequired: m.inclinationRequired = rec::boolean(v); break;
        case mLineMediaId: m.lineMediaId = rec::integer(v); break;
        case mMediaType: m.mediaType = rec::string(v); break;
        case mOrderProcessDefinitionStepId: m.orderProcessDefinitionStepId = rec::integer(v); break;
        case mOverlayLeft: m.overlayLeft = rec::string(v); break;
        case mOverlayRight: m.overlayRight = rec::string(v); break;
        case mPrecheckStatus: m.precheckStatus = rec::string(v); break;
        case mRetakeAdditionalInfo: m.retakeAdditionalInfo = rec::string(v); break;
        // The 5 limits which statuses are accepted. If MediaStatus gains an enumerator, this must
        // be raised too, or the new status would be stored but read back as the first one.
        case mStatus: m.status = enumeration<MediaStatus>(v, 5); break;
        case mTitle: m.title = rec::string(v); break;
        default: break;
        }
    }
    return m;
}

// Decodes the complete record and then picks one field, so reading several properties this way
// costs one full decode for each.
PropertyValue _orderWizardDataStepMediaDeserializeProp(QByteArrayView bytes, int propertyId)
{
    // Checked before decoding, so a bad number throws without touching the bytes. It also leaves
    // the last property as the only one that can reach the default branch below.
    if (propertyId < 0 || propertyId >= mediaPropCount)
        unknownProperty(propertyId);
    const OrderWizardDataStepMedia m = _orderWizardDataStepMediaDeserialize(bytes);
    switch (propertyId) {
    case mAngle: return m.angle;
    case mAngleRequired: return m.angleRequired;
    case mDescription: return m.description;
    case mId: return m.id;
    case mInclination: return m.inclination;
    case mInclinationRequired: return m.inclinationRequired;
    case mLineMediaId: return m.lineMediaId;
    case mMediaType: return m.mediaType;
    case mOrderProcessDefinitionStepId: return m.orderProcessDefinitionStepId;
    case mOverlayLeft: return m.overlayLeft;
    case mOverlayRight: return m.overlayRight;
    case mPrecheckStatus: return m.precheckStatus;
    case mRetakeAdditionalInfo: return m.retakeAdditionalInfo;
    case mStatus: return m.status;
    default: return m.title;
    }
}

// OrderWizardDataStep

qsizetype _orderWizardDataStepEstimateSize(const OrderWizardDataStep &s)
{
    // The final 4 is for the medias list itself. Each media then adds 4 for its element plus its
    // own full estimate, so the result grows with the nested content.
    qsizetype size = stepPropCount * fixedProperty + text(s.adquisitionMode) + text(s.description) +
                     text(s.guideHtml) + text(s.guideInfoHtml) + text(s.guideInfoImage) + text(s.guideInfoUrlManual) +
                     text(s.guideInfoUrlVideo) + text(s.guideVideo) + text(s.retakeMode) + text(s.subtitle) +
                     text(s.title) + 4;
    for (const auto &m : s.medias)
        size += 4 + _orderWizardDataStepMediaEstimateSize(m);
    return size;
}

QByteArray _orderWizardDataStepSerialize(const OrderWizardDataStep &s)
{
    return serialized(s, _orderWizardDataStepEstimateSize(s), writeStep);
}

OrderWizardDataStep _orderWizardDataStepDeserialize(QByteArrayView bytes)
{
    OrderWizardDataStep s;
    for (const rec::Value &v : rec::split(bytes)) {
        switch (v.number) {
        case sAdquisitionMode: s.adquisitionMode = rec::string(v); break;
        case sDescription: s.description = rec::string(v); break;
        case sGuideHtml: s.guideHtml = rec::string(v); break;
        case sGuideInfoHtml: s.guideInfoHtml = rec::string(v); break;
        case sGuideInfoImage: s.guideInfoImage = rec::string(v); break;
        case sGuideInfoUrlManual: s.guideInfoUrlManual = rec::string(v); break;
        case sGuideInfoUrlVideo: s.guideInfoUrlVideo = rec::string(v); break;
        case sGuideVideo: s.guideVideo = rec::string(v); break;
        case sId: s.id = rec::integer(v); break;
        // Each element is decoded by the media's own reader, so the defaults and the status
        // fallback described there also hold for nested medias.
        case sMedias: s.medias = readList<OrderWizardDataStepMedia>(v, _orderWizardDataStepMediaDeserialize); break;
        case sOrderProcessDefinitionId: s.orderProcessDefinitionId = rec::integer(v); break;
        case sRetakeMode: s.retakeMode = rec::string(v); break;
        case sStatus: s.status = enumeration<StepStatus>(v, 5); break;
        case sSubtitle: s.subtitle = rec::string(v); break;
        case sTitle: s.title = rec::string(v); break;
        default: break;
        }
    }
    return s;
}

// Property 9, for example, returns the whole list of medias and 14 returns the title. Numbers
// below 0 or above 14 throw.
PropertyValue _orderWizardDataStepDeserializeProp(QByteArrayView bytes, int propertyId)
{
    if (propertyId < 0 || propertyId >= stepPropCount)
        unknownProperty(propertyId);
    const OrderWizardDataStep s = _orderWizardDataStepDeserialize(bytes);
    switch (propertyId) {
    case sAdquisitionMode: return s.adquisitionMode;
    case sDescription: return s.description;
    case sGuideHtml: return s.guideHtml;
    case sGuideInfoHtml: return s.guideInfoHtml;
    case sGuideInfoImage: return s.guideInfoImage;
    case sGuideInfoUrlManual: return s.guideInfoUrlManual;
    case sGuideInfoUrlVideo: return s.guideInfoUrlVideo;
    case sGuideVideo: return s.guideVideo;
    case sId: return s.id;
    case sMedias: return s.medias;
    case sOrderProcessDefinitionId: return s.orderProcessDefinitionId;
    case sRetakeMode: return s.retakeMode;
    case sStatus: return s.status;
    case sSubtitle: return s.subtitle;
    default: return s.title;
    }
}

// OrderProcessUploadWork

qsizetype _orderProcessUploadWorkEstimateSize(const OrderProcessUploadWork &work)
{
    // Only the file key varies in length. A key of 3 characters gives 6 * 11 + 13 = 79.
    return workPropCount * fixedProperty + text(work.fileKey);
}

QByteArray _orderProcessUploadWorkSerialize(const OrderProcessUploadWork &work)
{
    return serialized(work, _orderProcessUploadWorkEstimateSize(work), writeWork);
}

OrderProcessUploadWork _orderProcessUploadWorkDeserialize(QByteArrayView bytes)
{
    OrderProcessUploadWork work;
    for (const rec::Value &v : rec::split(bytes)) {
        switch (v.number) {
        // The epoch and the retry count are plain numbers, so an absent value reads as 0. The line
        // and slot ids stay optional and keep the difference between absent and 0.
        case wCallbackEpoch: work.callbackEpoch = rec::integer(v).value_or(0); break;
        case wFileKey: work.fileKey = rec::string(v); break;
        case wLineId: work.lineId = rec::integer(v); break;
        case wRetryCount: work.retryCount = rec::integer(v).value_or(0); break;
        case wSlotId: work.slotId = rec::integer(v); break;
        // Seven states are accepted here; the limit has to grow together with the enum.
        case wState: work.state = enumeration<OrderProcessUploadWorkState>(v, 7); break;
        default: break;
        }
    }
    return work;
}

PropertyValue _orderProcessUploadWorkDeserializeProp(QByteArrayView bytes, int propertyId)
{
    if (propertyId < 0 || propertyId >= workPropCount)
        unknownProperty(propertyId);
    const OrderProcessUploadWork work = _orderProcessUploadWorkDeserialize(bytes);
    switch (propertyId) {
    // Wrapped in an optional to select the integer alternative of PropertyValue, which has no
    // plain integer one. The result is therefore never empty for this property or for the retry
    // count.
    case wCallbackEpoch: return std::optional<qint64>(work.callbackEpoch);
    case wFileKey: return work.fileKey;
    case wLineId: return work.lineId;
    case wRetryCount: return std::optional<qint64>(work.retryCount);
    case wSlotId: return work.slotId;
    default: return work.state;
    }
}

// OrderWizardData

qsizetype _orderWizardDataEstimateSize(const OrderWizardData &d)
{
    // The 8 covers the two object lists, upload work and steps, at 4 each. The string lists
    // already include their own 4.
    qsizetype size = dataPropCount * fixedProperty + texts(d.directUploadExtensions) + text(d.serialNumber) +
                     texts(d.validProcessTypes) + 8;
    for (const auto &work : d.orderProcessUploadWork)
        size += 4 + _orderProcessUploadWorkEstimateSize(work);
    for (const auto &s : d.steps)
        size += 4 + _orderWizardDataStepEstimateSize(s);
    // Adds the object's 4 bytes and three fixed fields. The user id needs no more than its fixed
    // share, while the two strings are added by length.
    if (d.principal)
        size += 4 + 3 * fixedProperty + text(d.principal->baseUrl) + text(d.principal->database);
    return size;
}

QByteArray _orderWizardDataSerialize(const OrderWizardData &d)
{
    return serialized(d, _orderWizardDataEstimateSize(d), writeData);
}

OrderWizardData _orderWizardDataDeserialize(qint64 localId, QByteArrayView bytes)
{
    OrderWizardData d;
    // The identifier is not among the stored properties; it comes from the record's place in the
    // store and has to be supplied by the caller.
    d.localId = localId;
    for (const rec::Value &v : rec::split(bytes)) {
        switch (v.number) {
        case dDirectUploadExtensions: d.directUploadExtensions = rec::stringList(v); break;
        case dId: d.id = rec::integer(v); break;
        case dOrderProcessUploadWork:
            d.orderProcessUploadWork = readList<OrderProcessUploadWork>(v, _orderProcessUploadWorkDeserialize);
            break;
        case dSerialNumber: d.serialNumber = rec::string(v); break;
        case dSteps: d.steps = readList<OrderWizardDataStep>(v, _orderWizardDataStepDeserialize); break;
        case dValidProcessTypes: d.validProcessTypes = rec::stringList(v); break;
        case dPrincipal:
            // An explicit null is treated like a missing property. Decoding it as an object would
            // produce a principal with empty fields, which is different from having no owner.
            if (v.type != rec::Type::Null)
                d.principal = readPrincipal(rec::object(v));
            break;
        default: break;
        }
    }
    return d;
}

PropertyValue _orderWizardDataDeserializeProp(QByteArrayView bytes, int propertyId)
{
    if (propertyId < 0 || propertyId >= dataPropCount)
        unknownProperty(propertyId);
    // The identifier cannot be asked for as a property, so passing 0 does not affect the result.
    const OrderWizardData d = _orderWizardDataDeserialize(0, bytes);
    switch (propertyId) {
    case dDirectUploadExtensions: return d.directUploadExtensions;
    case dId: return d.id;
    case dOrderProcessUploadWork: return d.orderProcessUploadWork;
    case dSerialNumber: return d.serialNumber;
    case dSteps: return d.steps;
    case dValidProcessTypes: return d.validProcessTypes;
    default: return d.principal;
    }
}

} // namespace drafts
