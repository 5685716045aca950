/*
 * Builds the labels, code lists, JSON values and validators that product steps need, and tells the
 * user when a save fails. A step hands the exception it caught to reportSaveFailure, which sorts
 * it by type and awaits one of three dialogs. Two of those go through alertThenClose, which pops
 * the wizard page once the user answers; saveFailed leaves the page open. The dialogs take the
 * loading overlay down before they open, so the user can reach the button.
 */
#include "ui/pages/order_wizard/steps/step_support.h"

#include "logic/odoo/query_errors.h"
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/forms/form_filters.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcStepSave, "qorb.wizard.save")

namespace StepSupport {

QString attributeLabel(const ProductAttribute &attribute)
{
    return attribute.displayName + (attribute.required ? QStringLiteral(" (*)") : QString());
}

QString valueLabel(const ProductAttributeValue &value)
{
    return value.name + (value.required ? QStringLiteral(" (*)") : QString());
}

// Empty parts are kept: "a,,b" gives three entries, and an empty string gives a list with one
// empty entry, not an empty list.
QStringList codes(const QString &remote)
{
    return remote.split(QLatin1Char(','));
}

// Walks `order`, not `values`: a key missing from the map still gets a slot, holding null, and a
// value whose key is not in `order` is left out. Bools stay bools and the rest is written as text,
// so an integer 5 becomes "5".
Json toJson(const QVariantMap &values, const QStringList &order)
{
    Json out = Json::object();
    for (const QString &key : order) {
        const QVariant v = values.value(key);
        Json &slot = out[key.toStdString()];
        if (!v.isValid() || v.isNull())
            slot = nullptr;
        else if (v.typeId() == QMetaType::Bool)
            slot = v.toBool();
        else
            slot = v.toString().toStdString();
    }
    return out;
}

// A data type other than "int" or "number" adds no type check. The bounds and the pattern are
// texts, and an empty one means no such limit.
void setValueChecks(FormField *field, const ProductAttributeValue &value)
{
    std::vector<FormValidator> checks;
    if (value.dataType == QLatin1String("int"))
        checks.push_back(FormValidators::integer());
    else if (value.dataType == QLatin1String("number"))
        checks.push_back(FormValidators::numeric());
    if (!value.validationRegex.isEmpty())
        checks.push_back(FormValidators::pattern(value.validationRegex));
    if (!value.minValue.isEmpty())
        checks.push_back(FormValidators::minimum(value.minValue));
    if (!value.maxValue.isEmpty())
        checks.push_back(FormValidators::maximum(value.maxValue));
    if (value.required)
        checks.push_back(FormValidators::required());
    field->setValidators(std::move(checks));
}

namespace {

// An alert whose only answer closes the wizard page.
QCoro::Task<void> alertThenClose(QWidget *step, QString title, QString text, QString okName)
{
    // The step may be destroyed while the dialog is open, so it is watched here and tested after
    // the await, before the navigator is looked up through it.
    QPointer<QWidget> self(step);
    LoadingOverlay::hide();
    const QList<WizardAlert::Button> buttons = {{okName, qorb::tr(QStringLiteral("Ok")), true}};
    auto *alert = new WizardAlert(title, text, buttons);
    co_await openDialog<bool>(step, alert, {.isDismissible = false});
    if (!self)
        co_return;
    if (auto *nav = Navigator::of(self))
        nav->pop();
}

} // namespace

QCoro::Task<void> configurationUnavailable(QWidget *step)
{
    const QString title = qorb::tr(QStringLiteral("Order configuration unavailable"));
    const QString text =
        qorb::tr(QStringLiteral("Unable to determine the order conditions for this product. Please contact us for assistance."));
    co_await alertThenClose(step, title, text, QStringLiteral("configurationUnavailableOk"));
}

QCoro::Task<void> orderConfirmedMeanwhile(QWidget *step, QString orderName)
{
    // Texts built apart from the await: GCC 12 mis-compiles a braced list inside one.
    const QString title = qorb::tr(QStringLiteral("Order already confirmed"));
    const QString text =
        qorb::tr(QStringLiteral("Your order {order} was confirmed in the meantime. You can find it in My Orders."),
                 {{QStringLiteral("order"), orderName}});
    co_await alertThenClose(step, title, text, QStringLiteral("orderConfirmedMeanwhileOk"));
}

// An empty detail leaves just the general sentence; otherwise the detail follows after a blank
// line.
QCoro::Task<void> saveFailed(QWidget *step, QString detail)
{
    LoadingOverlay::hide();
    auto *alert = new WizardAlert(qorb::tr(QStringLiteral("Saving failed")),
                                  qorb::tr(QStringLiteral("Your changes could not be saved. Please try again.")) +
                                      (detail.isEmpty() ? QString() : QStringLiteral("\n\n") + detail),
                                  {{QStringLiteral("saveFailedOk"), qorb::tr(QStringLiteral("Ok")), true}});
    co_await openDialog<bool>(step, alert);
}

// `failure` must hold an exception, since rethrowing a null pointer is undefined. One that does
// not derive from std::exception passes through to the awaiting caller.
QCoro::Task<void> reportSaveFailure(QWidget *step, std::exception_ptr failure)
{
    bool unavailable = false;
    // Optional rather than a plain string, so that an order with an empty name still counts as
    // confirmed.
    std::optional<QString> confirmed;
    QString detail;
    // C++ forbids co_await inside a catch handler, so the handlers just log and note the outcome,
    // and the dialogs are awaited below. Handlers are tried from top to bottom: a refused write is
    // itself a state error, so its handler must stay above the StateError one, or it would close
    // the wizard.
    try {
        std::rethrow_exception(failure);
    } catch (const OrderConfirmedMeanwhileError &e) {
        qCWarning(lcStepSave) << "order confirmed meanwhile:" << e.what();
        confirmed = e.orderName();
    } catch (const WriteRejectedError &e) {
        qCWarning(lcStepSave) << "write refused:" << e.what();
        detail = QString::fromUtf8(e.what());
    } catch (const StateError &e) {
        qCWarning(lcStepSave) << "configuration unavailable:" << e.what();
        unavailable = true;
    } catch (const std::exception &e) {
        qCWarning(lcStepSave) << "save failed:" << e.what();
        detail = QString::fromUtf8(e.what());
    }
    if (confirmed)
        co_await orderConfirmedMeanwhile(step, *confirmed);
    else if (unavailable)
        co_await configurationUnavailable(step);
    else
        co_await saveFailed(step, detail);
}

} // namespace StepSupport
