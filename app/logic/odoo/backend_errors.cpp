/*
 * Builds the backend exception types, each a std::runtime_error whose what() is the message as
 * UTF-8; RpcTransportError also keeps the network error number.
 */
#include "logic/odoo/backend_errors.h"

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

RpcDecodeError::RpcDecodeError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}
