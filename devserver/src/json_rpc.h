#pragma once

#include "json_types.h"

#include <string>

namespace devserver::rpc {

// {"jsonrpc": "2.0", "id": id, "result": result}
Json result(const Json &id, const Json &result);
// {"jsonrpc": "2.0", "id": id, "error": error}
Json error(const Json &id, const Json &error);

// Error objects as Odoo renders them.
Json serverError(const std::string &exceptionName, const std::string &message);
Json accessDenied();
Json sessionExpired();

} // namespace devserver::rpc
