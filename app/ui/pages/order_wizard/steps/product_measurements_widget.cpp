#include "ui/pages/order_wizard/steps/product_measurements_widget.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/firebase_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/steps/step_support.h"
#include "ui/pages/order_wizard/wizard_form_shell.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMeasurements, "qorb.wizard.measurements")

ProductMeasurementsWidget::ProductMeasurementsWidget(ProductExtended product, QWidget *parent)
    : OrderStepWizardPage({}, parent), _product(std::move(product))
{
    _form = new Form(formKey, this);
    const QStringList codes = StepSupport::codes(firebase().productOptionsMeasurement().value());
    QList<WizardFormItem> items;
    for (const auto &attribute : _product.productAttributes.get()) {
        if (!codes.contains(attribute.code))
            continue;
        for (const auto &value : attribute.values) {
            const auto kind = value.dataType == QLatin1String("int")      ? FormTextInput::Kind::integer
                              : value.dataType == QLatin1String("number") ? FormTextInput::Kind::decimal
                                                                          : FormTextInput::Kind::text;
            auto *field = new FormTextInput(_form, QString::number(value.id), {}, kind);
            field->setObjectName(QStringLiteral("wizard-field-") + QString::number(value.id));
            field->setLabel(StepSupport::valueLabel(value));
            if (!value.userHelp.isEmpty())
                field->setHelpText(value.userHelp);
            StepSupport::setValueChecks(field, value);
            connect(field->lineEdit(), &QLineEdit::returnPressed, field->lineEdit(), &QWidget::clearFocus);
            items.append({field, false, 0, {}});
        }
    }
    auto *compact = new QWidget;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WizardFormShell(compact, items, this));
}

bool ProductMeasurementsWidget::validateStep()
{
    Form *form = Form::find(formKey);
    if (form)
        qCInfo(lcMeasurements) << "measurements" << form->values();
    return form && form->saveAndValidate();
}

bool ProductMeasurementsWidget::isDirty() const
{
    return !_lastSaved || !Form::find(formKey) || Form::find(formKey)->values() != *_lastSaved;
}

QCoro::Task<bool> ProductMeasurementsWidget::save()
{
    QPointer<ProductMeasurementsWidget> self(this);
    try {
        Form *form = Form::find(formKey);
        const QVariantMap values = form ? form->savedValues() : QVariantMap();
        QList<qint64> ids;
        for (const auto &attribute : _product.productAttributes.get())
            for (const auto &value : attribute.values)
                if (values.contains(QString::number(value.id)))
                    ids.append(value.id);
        const Json rows = co_await StepSupport::templateValueRows(_product.id, ids);
        if (!self)
            co_return false;
        // An empty answer for asked ids would wipe the line's values: a failed save.
        if (!ids.isEmpty() && rows.empty())
            throw std::runtime_error("the measurement values could not be looked up");
        const auto &order = orderWizard().draftOrder().value();
        if (!order || !order->lines || order->lines->isEmpty())
            throw std::runtime_error("the order has no line");
        const qint64 lineId = order->lines->first().id;
        Json commands = Json::array({Json::array({5, 0, 0})});
        for (const auto &row : rows) {
            Json custom = Json::object();
            custom["custom_product_template_attribute_value_id"] = row.value("id", Json());
            custom["custom_value"] = values.value(QString::number(StepSupport::rowValueId(row))).toString().toStdString();
            custom["sale_order_line_id"] = lineId;
            commands.push_back(Json::array({0, 0, custom}));
        }
        Json lineValues = Json::object();
        lineValues["product_custom_attribute_value_ids"] = commands;
        Json update = Json::object();
        update["order_line"] = Json::array({Json::array({1, lineId, lineValues})});
        const SaleOrderExtended updated = co_await orderManager().update(order->id, update);
        if (!self)
            co_return false;
        orderWizard().draftOrder().set(updated);
        _lastSaved = form ? form->values() : QVariantMap();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcMeasurements) << "measurements save failed:" << e.what();
    }
    co_return false;
}
