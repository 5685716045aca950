/*
 * Answers required attributes that have just one possible value. schedule collects them by name
 * and queues a single pass, which finds the form and fills the fields that are still empty. Each
 * name is handled once per form, so a choice that is cleared later is not made again.
 */
#include "ui/pages/order_wizard/steps/configurator/required_single_option_selector.h"

#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSingleOption, "qorb.wizard.single_option")

namespace {
bool isSingleRequired(const ProductAttribute &attribute)
{
    return attribute.required && attribute.values.size() == 1;
}
} // namespace

void RequiredSingleOptionSelector::schedule(const QList<ProductAttribute> &attributes, const QString &formKey,
                                            std::function<bool()> isMounted)
{
    for (const auto &attribute : attributes) {
        if (!isSingleRequired(attribute))
            continue;
        const QString name = QString::number(attribute.id);
        // A repeated name replaces the waiting attribute, so the pass sees its latest definition.
        const auto it = std::find_if(_pending.begin(), _pending.end(), [&](const auto &e) { return e.first == name; });
        if (it != _pending.end())
            it->second = attribute;
        else
            _pending.emplace_back(name, attribute);
    }
    // While a pass is queued, further calls only add attributes; it runs with the form key and
    // check of the call that queued it.
    if (_pending.empty() || _scheduled)
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this, formKey, isMounted = std::move(isMounted)] { _pass(formKey, isMounted); });
}

void RequiredSingleOptionSelector::_pass(const QString &formKey, const std::function<bool()> &isMounted)
{
    _scheduled = false;
    // Emptied before any value is set, so attributes scheduled meanwhile wait for the next pass
    // and leave this list alone.
    const auto pending = std::exchange(_pending, {});
    if (!isMounted || !isMounted())
        return;
    Form *form = Form::find(formKey);
    if (!form)
        return;
    if (form != _lastForm) {
        _lastForm = form;
        _applied.clear();
    }
    for (const auto &[name, attribute] : pending) {
        FormField *field = form->field(name);
        if (!field)
            continue;
        const bool choice = qobject_cast<FormDropdown *>(field) || qobject_cast<FormChips *>(field)
                            || (attribute.displayType == QLatin1String("radio") && qobject_cast<FormSegmented *>(field));
        if (!choice || !isSingleRequired(attribute))
            continue;
        if (_applied.contains(name))
            continue;
        // Marked before the value is checked, so a field that already has an answer counts as
        // handled too.
        _applied.insert(name);
        const QVariant current = form->value(name);
        if (current.isValid() && !current.isNull() && !current.toString().isEmpty())
            continue;
        form->setValue(name, QString::number(attribute.values.first().id));
        qCDebug(lcSingleOption) << "chose the only value of" << name;
    }
}
