// The order wizard steps' saves and the draft's stalled steps.
#include "logic/drafts/order_wizard_manager.h"

#include "logic/device/firebase_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "platform/detached_task.h"
#include "platform/translations.h"

#include <QPointer>

#include <algorithm>

namespace {

// Product attributes that were not assigned count as none, so the saves can loop over the result
// without checking first.
QList<ProductAttribute> attributesOf(const ProductExtended &product)
{
    return product.productAttributes.isAssigned() ? product.productAttributes.get() : QList<ProductAttribute>();
}

} // namespace

void OrderWizardManager::_ensureCurrent(quint64 generation) const
{
    // The saves note the generation before their first wait and call this after waiting, so an
    // answer for an abandoned wizard is not put into the new one.
    if (generation != _generation)
        throw WizardLeftError();
}

QCoro::Task<void> OrderWizardManager::ensureOrder(ProductExtended product)
{
    // An order id of -1 means no order was created yet; with any other id the step has nothing to
    // do.
    if (_orderId.value() != -1)
        co_return;
    const quint64 generation = _generation;
    const Json noChoices = Json::object();
    const ProductExtended variant = co_await productManager().getProductFromTemplateConfiguration(noChoices, product);
    _ensureCurrent(generation);
    // The draft order is read only after the wait, so it is the present one. Without one, the
    // partner id goes out as -1.
    const auto &placeholder = _draftOrder.value();
    // Payloads are built apart from the awaits (GCC 12 mis-compiles temporaries inside them).
    Json values = OdooOrderManager::firstOrderValues(placeholder ? placeholder->partnerId : -1, variant.id);
    co_await createOrder(std::move(values));
}

QCoro::Task<void> OrderWizardManager::saveConfiguration(Json formData, ProductExtended product)
{
    const quint64 generation = _generation;
    const QList<ProductAttribute> attributes = attributesOf(product);
    // Laterality from the side attribute's single chosen value.
    const QString sideCode = firebase().productOptionSide().value();
    // Form data is keyed by attribute id as text, with the chosen value id as text. With attribute
    // 7 as the side, {"7":"31"} picks value 31 and its code becomes the laterality. A missing or
    // unknown choice leaves the previous laterality in place.
    for (const auto &a : attributes) {
        if (a.code != sideCode)
            continue;
        const auto it = formData.find(QString::number(a.id).toStdString());
        QList<ProductAttributeValue> matches;
        if (it != formData.end() && it->is_string())
            for (const auto &v : a.values)
                if (QString::number(v.id) == QString::fromStdString(it->get<std::string>()))
                    matches.append(v);
        if (matches.size() == 1)
            _laterality.set(matches.first().code);
        break;
    }

    // Decided once before the waits, so that the placeholder below and the final create or update
    // follow the same branch.
    const bool isNewOrder = _orderId.value() == -1;
    if (isNewOrder) {
        const auto &partner = odoo().loggedInPartner().value();
        const auto &session = odoo().session().value();
        const qint64 partnerId = partner ? partner->commercialPartnerId : session ? session->partnerId : -1;
        // The placeholder is set before the first wait and carries the partner for the order to
        // come: the commercial partner if known, else the session's partner, else -1.
        _draftOrder.set(SaleOrderExtended::placeholder(-1, partnerId));
    }
    const ProductExtended variant = co_await productManager().getProductFromTemplateConfiguration(formData, product);
    _ensureCurrent(generation);
    if (!_draftOrder.value())
        throw std::runtime_error("the wizard has no order");
    // A working copy: the shown draft order changes only once the backend has answered.
    SaleOrderExtended order = *_draftOrder.value();
    if (!order.lines || order.lines->isEmpty()) {
        // Only a new order may lack lines, and it gets a first one here. An existing order without
        // lines is an error, as there is nothing to configure.
        if (!isNewOrder)
            throw std::runtime_error("the order has no line to configure");
        SaleOrderLineExtended line = SaleOrderLineExtended::placeholder();
        line.id = -1;
        line.productId = variant.id;
        line.productUomQty = 1;
        line.processType = QStringLiteral("steps");
        order.lines = QList<SaleOrderLineExtended>{line};
    }
    // Every text entry of the form is taken as a value id, so {"7":"31","9":true} gives just 31.
    // Text that is not a number becomes 0.
    QList<qint64> valueIds;
    for (const auto &[key, value] : formData.items())
        if (value.is_string())
            valueIds.append(QString::fromStdString(value.get<std::string>()).toLongLong());
    const Json rows = co_await orderManager().getOrderLineAttributes(product.id, valueIds);
    _ensureCurrent(generation);
    const Json noVariantIds = OdooOrderManager::noVariantIds(rows);
    if (isNewOrder) {
        Json values = OdooOrderManager::newOrderValues(order, noVariantIds);
        co_await createOrder(std::move(values));
        co_return;
    }
    (*order.lines)[0].productId = variant.id;
    // An existing order keeps its id and gets the new variant on its first line; what the backend
    // returns then replaces the draft order.
    Json values = OdooOrderManager::configurationValues(order, noVariantIds);
    const SaleOrderExtended updated = co_await orderManager().update(order.id, std::move(values));
    _ensureCurrent(generation);
    _draftOrder.set(updated);
}

QCoro::Task<void> OrderWizardManager::saveMeasurements(ProductExtended product, QVariantMap values)
{
    const quint64 generation = _generation;
    // Collects the product's value ids that the form has an entry for; form keys the product does
    // not know are ignored.
    QList<qint64> ids;
    for (const auto &attribute : attributesOf(product))
        for (const auto &value : attribute.values)
            if (values.contains(QString::number(value.id)))
                ids.append(value.id);
    const Json rows = co_await productManager().getTemplateValueRows(product.id, ids);
    _ensureCurrent(generation);
    // An empty answer for asked ids would wipe the line's values: a failed save.
    if (!ids.isEmpty() && rows.empty())
        throw std::runtime_error("the measurement values could not be looked up");
    const auto &order = _draftOrder.value();
    if (!order || !order->lines || order->lines->isEmpty())
        throw std::runtime_error("the order has no line");
    // The id is copied because the reference points into the observable, whose order may be
    // replaced during the wait below.
    const qint64 orderId = order->id;
    Json update = OdooOrderManager::measurementValues(order->lines->first().id, rows, values);
    const SaleOrderExtended updated = co_await orderManager().update(orderId, std::move(update));
    _ensureCurrent(generation);
    _draftOrder.set(updated);
}

QCoro::Task<void> OrderWizardManager::saveExtras(Json formData, QList<ProductExtended> chosen)
{
    const quint64 generation = _generation;
    if (!_draftOrder.value())
        throw std::runtime_error("the wizard has no order");
    // Copied so that all extras are built against the same order, whatever happens to the
    // observable during the many waits in the loop.
    const SaleOrderExtended order = *_draftOrder.value();
    QList<Json> lines;
    // Each extra is resolved into a finished line first. Nothing is written to the order until all
    // of them succeeded, so a missing choice in the last extra leaves the order as it was.
    for (const auto &option : chosen) {
        const ProductExtended variant = co_await productManager().getProductFromTemplateConfiguration(formData, option);
        _ensureCurrent(generation);
        QList<qint64> chosenIds, custom;
        for (const auto &attribute : attributesOf(option)) {
            const std::string key = QString::number(attribute.id).toStdString();
            // An attribute without an entry in the form is not demanded. One with an entry must
            // hold a whole number as text: "41" is accepted, while null, an empty text or "abc"
            // throws MissingChoice.
            if (formData.contains(key)) {
                const Json &value = formData[key];
                bool whole = false;
                const qint64 id = value.is_string() ? QString::fromStdString(value.get<std::string>()).toLongLong(&whole) : 0;
                if (!whole)
                    throw MissingChoice(qorb::tr(QStringLiteral("Choose a value for {attribute} of {option}."),
                                                 {{QStringLiteral("attribute"), attribute.displayName},
                                                  {QStringLiteral("option"), option.name}}));
                chosenIds.append(id);
            }
            // The same form also holds entries keyed by value id; those are the typed-in values,
            // looked up separately from the drop-down choices.
            for (const auto &value : attribute.values)
                if (formData.contains(QString::number(value.id).toStdString()))
                    custom.append(value.id);
        }
        const Json customRows = co_await productManager().getTemplateValueRows(option.id, custom);
        _ensureCurrent(generation);
        const Json attributeRows = co_await orderManager().getOrderLineAttributes(option.id, chosenIds);
        _ensureCurrent(generation);
        lines.append(OdooOrderManager::extraLine(variant.id, OdooOrderManager::noVariantIds(attributeRows), customRows,
                                                 formData));
    }
    // All extra lines go out in a single update.
    Json values = OdooOrderManager::extrasValues(order, lines);
    const SaleOrderExtended updated = co_await orderManager().update(order.id, std::move(values));
    _ensureCurrent(generation);
    _draftOrder.set(updated);
}

QCoro::Task<void> OrderWizardManager::saveSummary(QVariantMap values)
{
    const auto &order = _draftOrder.value();
    // Requires an order the backend knows; a placeholder with id -1 is refused.
    if (!order || order->id <= 0)
        throw std::runtime_error("no draft order");
    const qint64 orderId = order->id;
    Json fields = OdooOrderManager::summaryValues(values, firebase().qorbStateOnSaveSummary().value());
    // The returned order is not kept, so the draft order in memory stays as it was before the
    // summary.
    co_await orderManager().update(orderId, std::move(fields));
}

QCoro::Task<void> OrderWizardManager::chooseProcessType(qint64 categoryId, QString processType)
{
    const quint64 generation = _generation;
    const auto &draftOrder = _draftOrder.value();
    if (!draftOrder || !draftOrder->lines || draftOrder->lines->isEmpty() || draftOrder->lines->first().id <= 0)
        throw std::runtime_error("no draft order line");
    // The line id is copied before the waits because the draft order can be replaced meanwhile.
    const qint64 lineId = draftOrder->lines->first().id;
    // The type is written before the steps are loaded, so that the line's steps are read with the
    // new type already in place.
    co_await orderManager().setLineProcessType(lineId, processType);
    co_await orderManager().getProductOrderDefinitionSteps(categoryId, processType);
    co_await orderManager().getOrderDefinitionSteps(lineId);
    if (processType == QLatin1String("direct_upload"))
        co_await orderProcessFileUploadManager().refresh(lineId);
    else
        orderProcessFileUploadManager().clearSnapshot();
    _ensureCurrent(generation);
    // Fetched anew after the waits rather than reusing the earlier reference, and checked again
    // since the order may have lost its lines. Only the process type is changed in memory; the
    // order is not read back.
    auto &order = _draftOrder.mutableValue();
    if (order && order->lines && !order->lines->isEmpty())
        (*order->lines)[0].processType = processType;
}

void OrderWizardManager::resumeStalledSteps()
{
    if (!_draft)
        return;
    for (auto &step : _draft->steps) {
        const bool mediaUploading = std::any_of(step.medias.begin(), step.medias.end(),
                                                [](const auto &m) { return m.status == MediaStatus::uploading; });
        // A step in error or done is left alone; only an uploading status that no item backs up is
        // turned back.
        if (step.status == StepStatus::uploading && !mediaUploading)
            step.status = StepStatus::pending;
    }
    // The save runs on its own, even if no step changed. The caller does not wait for it and does
    // not see its failure.
    qorb::runDetached(saveIsarOrder(), QStringLiteral("resume stalled steps"));
}
