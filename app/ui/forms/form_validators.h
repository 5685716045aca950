#pragma once

// Usage:
//   field->setValidators({FormValidators::integer(), FormValidators::minimum(QStringLiteral("10")),
//                         FormValidators::required()});
// A validator takes the field's value (an invalid QVariant when there is none) and gives
// the error text, or none when the value passes. Fields run theirs in order; the first
// error is shown. Messages are translation keys; {value} is filled with the bound as
// written. Every check but required() also rejects an empty value with its own message.

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

using FormValidator = std::function<std::optional<QString>(const QVariant &value)>;

namespace FormValidators {

// No value, an empty text or an empty list ("This field cannot be empty.", or `errorText`);
// with `trim`, a text of blanks counts as empty.
FormValidator required(const QString &errorText = {}, bool trim = false);
// A whole number, optionally signed.
FormValidator integer(const QString &errorText = {});
// A decimal number.
FormValidator numeric(const QString &errorText = {});
// The text holds a match of `regex` ("The value doesn't match a valid pattern"). A pattern
// that does not compile checks nothing (logged), so a bad pattern never locks a field.
FormValidator pattern(const QString &regex, const QString &errorText = {});
// At least / at most the number written in `bound`; a bound that is empty or no number
// checks nothing.
FormValidator minimum(const QString &bound);
FormValidator maximum(const QString &bound);
// The first error of `validators`, in order.
FormValidator compose(std::vector<FormValidator> validators);

// The text of a value as the checks read it (empty for no value).
QString textOf(const QVariant &value);

} // namespace FormValidators
