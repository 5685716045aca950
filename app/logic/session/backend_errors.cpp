/*
 * Constructors of the backend error types, which convert the Qt text to UTF-8 for
 * std::runtime_error, so what() returns UTF-8.
 */
#include "logic/session/backend_errors.h"

#include <QNetworkReply>

SessionExpiredError::SessionExpiredError(const QString &errorText)
    : std::runtime_error(errorText.toStdString())
{
}

BackendRpcError::BackendRpcError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

RpcTransportError::RpcTransportError(const QString &message, int networkError)
    : std::runtime_error(message.toStdString())
    , networkError(networkError)
{
}

// Fills networkError with TimeoutError, so a handler that catches only RpcTransportError can still
// tell a time-out.
BackendTimeout::BackendTimeout(const QString &message, bool write)
    : RpcTransportError(message, QNetworkReply::TimeoutError)
    , write(write)
{
}

RpcDecodeError::RpcDecodeError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}
