#pragma once

// Helpers the product steps share: attribute labels and code lists, the form's values as
// JSON, and the save-failure dialogs.

#include "model/product_attribute.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>

class QWidget;
class FormField;

namespace StepSupport {

// The display name, with " (*)" when required.
QString attributeLabel(const ProductAttribute &attribute);
QString valueLabel(const ProductAttributeValue &value);
// A remote code list split at every ",", nothing trimmed.
QStringList codes(const QString &remote);
// Values of a form (texts, bools, nulls) as a JSON object, keys in the form's order.
Json toJson(const QVariantMap &values, const QStringList &order);
// Validators of a typed value: type, pattern, bounds, required, in that order.
void setValueChecks(FormField *field, const ProductAttributeValue &value);

// "Order configuration unavailable": hides the overlay, asks, then closes the wizard page.
QCoro::Task<void> configurationUnavailable(QWidget *step);
// "Order already confirmed": the order an earlier attempt made, `orderName`, was confirmed
// meanwhile; names it and where to find it, then closes the wizard page.
QCoro::Task<void> orderConfirmedMeanwhile(QWidget *step, QString orderName);
// A failed write: hides the overlay and tells the user; the wizard stays on the step.
QCoro::Task<void> saveFailed(QWidget *step, QString detail);
// Tells the user about a failed save: an order confirmed meanwhile, or a configuration the
// backend cannot resolve (a state error other than a refused write), closes the wizard
// page; any other failure is shown
// with its text and the wizard stays on the step.
QCoro::Task<void> reportSaveFailure(QWidget *step, std::exception_ptr failure);

} // namespace StepSupport
