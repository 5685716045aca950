/*
 * Composes the exception's text once, at construction, from the fixed message, the cause and the
 * time; toString hands that same text back as a QString.
 */
#include "exceptions/app_session_timeout_exception.h"

namespace {
std::string describe(const QString &causedBy, const QDateTime &timestamp)
{
    return (QStringLiteral("AppSessionTimeoutException: ") + AppSessionTimeoutException::defaultMessage()
            + QStringLiteral(" (caused by: ") + causedBy + QStringLiteral(") at ")
            + timestamp.toString(Qt::ISODateWithMs))
        .toStdString();
}
} // namespace

// The base class is initialised before the members, so describe has read both arguments by the
// time they are moved from.
AppSessionTimeoutException::AppSessionTimeoutException(QString causedBy, QDateTime timestamp)
    : std::runtime_error(describe(causedBy, timestamp)), _causedBy(std::move(causedBy)), _timestamp(std::move(timestamp))
{
}

QString AppSessionTimeoutException::toString() const
{
    return QString::fromStdString(what());
}
