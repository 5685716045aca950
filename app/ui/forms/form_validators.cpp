/*
 * Builds validators as closures: a factory keeps its bound, pattern or message, and the check runs
 * later on the value a field hands in. The text and number checks read the value through textOf(),
 * so a missing value and an empty text look alike to them. Messages are translated when a check
 * fails, not when it is built, so they follow the language of that moment. A bound or pattern that
 * cannot be used is settled at build time with a check that passes everything.
 */
#include "ui/forms/form_validators.h"

#include "platform/translation_key.h"
#include "platform/translations.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcFormValidators, "qorb.ui.forms.validators")

namespace FormValidators {
namespace {

std::optional<double> numberOf(const QString &text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || text.trimmed().isEmpty())
        return std::nullopt;
    return number;
}

QString messageOr(const QString &errorText, const QString &key)
{
    return errorText.isEmpty() ? qorb::tr(key) : errorText;
}

bool isEmptyValue(const QVariant &value, bool trim)
{
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString: return (trim ? value.toString().trimmed() : value.toString()).isEmpty();
    case QMetaType::QStringList: return value.toStringList().isEmpty();
    case QMetaType::QVariantList: return value.toList().isEmpty();
    case QMetaType::QVariantMap: return value.toMap().isEmpty();
    // A value of another type counts as given, so required() takes a false or a 0.
    default: return false;
    }
}

// A bound check: the message names the bound as written.
FormValidator bound(const QString &boundText, const QString &key, bool lower)
{
    const std::optional<double> limit = numberOf(boundText);
    if (!limit)
        return [](const QVariant &) { return std::optional<QString>(); };
    return [limit = *limit, boundText, key, lower](const QVariant &value) -> std::optional<QString> {
        const std::optional<double> number = numberOf(textOf(value));
        // Both bounds are inclusive: with a minimum of "10", "10" passes and "9.5" fails. A text
        // that is no number fails as well, with the same message.
        if (number && (lower ? *number >= limit : *number <= limit))
            return std::nullopt;
        return qorb::tr(key, {{QStringLiteral("value"), boundText}});
    };
}

} // namespace

QString textOf(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

FormValidator required(const QString &errorText, bool trim)
{
    return [errorText, trim](const QVariant &value) -> std::optional<QString> {
        if (!isEmptyValue(value, trim))
            return std::nullopt;
        return messageOr(errorText, QStringLiteral(QORB_TR_KEY("This field cannot be empty.")));
    };
}

FormValidator integer(const QString &errorText)
{
    return [errorText](const QVariant &value) -> std::optional<QString> {
        bool ok = false;
        // "5.0", an empty text and a number beyond 64 bits all fail to convert.
        textOf(value).toLongLong(&ok);
        if (ok)
            return std::nullopt;
        return messageOr(errorText, QStringLiteral(QORB_TR_KEY("This field requires a valid integer.")));
    };
}

FormValidator numeric(const QString &errorText)
{
    return [errorText](const QVariant &value) -> std::optional<QString> {
        if (numberOf(textOf(value)))
            return std::nullopt;
        return messageOr(errorText, QStringLiteral(QORB_TR_KEY("Value must be numeric.")));
    };
}

FormValidator pattern(const QString &regex, const QString &errorText)
{
    const QRegularExpression expression(regex);
    if (!expression.isValid()) {
        qCWarning(lcFormValidators) << "Pattern does not compile; not checked:" << expression.errorString();
        return [](const QVariant &) { return std::optional<QString>(); };
    }
    return [expression, errorText](const QVariant &value) -> std::optional<QString> {
        const QString text = textOf(value);
        // A match anywhere is enough unless the pattern is anchored: "[0-9]" takes "a1". An empty
        // text fails even where the pattern could match it.
        if (!text.isEmpty() && expression.match(text).hasMatch())
            return std::nullopt;
        return messageOr(errorText, QStringLiteral(QORB_TR_KEY("The value doesn't match a valid pattern")));
    };
}

FormValidator minimum(const QString &boundText)
{
    return bound(boundText, QStringLiteral(QORB_TR_KEY("The value need to be equal or greather than {value}")), true);
}

FormValidator maximum(const QString &boundText)
{
    return bound(boundText, QStringLiteral(QORB_TR_KEY("The value need to be less or equal than {value}")), false);
}

FormValidator compose(std::vector<FormValidator> validators)
{
    return [validators = std::move(validators)](const QVariant &value) -> std::optional<QString> {
        // Order decides the message: for "abc", integer() before minimum() tells of the integer,
        // not of the bound. An empty list passes.
        for (const FormValidator &validator : validators) {
            if (auto error = validator(value))
                return error;
        }
        return std::nullopt;
    };
}

} // namespace FormValidators
