/*
 * Builds the JSON-RPC 2.0 envelopes and the error objects that go inside them. serverError,
 * accessDenied and sessionExpired make the inner object, which the caller then passes to error
 * together with the request's id. The errors share errorData for their "data" part.
 */
#include "json_rpc.h"

namespace devserver::rpc {

namespace {

Json errorData(const std::string &name, const std::string &message)
{
    Json data = Json::object();
    data["name"] = name;
    // The text ends like a Python traceback: name "odoo.exceptions.AccessDenied" and message
    // "Access Denied" give the last line "odoo.exceptions.AccessDenied: Access Denied".
    data["debug"] = "Traceback (most recent call last):\n  File \"odoo/http.py\", line 1, in dispatch\n"
                    + name + ": " + message + "\n";
    data["message"] = message;
    data["arguments"] = Json::array({message});
    data["context"] = Json::object();
    return data;
}

} // namespace

Json result(const Json &id, const Json &result)
{
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["result"] = result;
    return out;
}

Json error(const Json &id, const Json &error)
{
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["error"] = error;
    return out;
}

Json serverError(const std::string &exceptionName, const std::string &message)
{
    Json e = Json::object();
    e["code"] = 200;
    e["message"] = "Odoo Server Error";
    e["data"] = errorData(exceptionName, message);
    return e;
}

Json accessDenied()
{
    return serverError("odoo.exceptions.AccessDenied", "Access Denied");
}

Json sessionExpired()
{
    // Built by hand instead of through serverError, because both the code and the message differ.
    Json e = Json::object();
    e["code"] = 100;
    e["message"] = "Odoo Session Expired";
    e["data"] = errorData("odoo.http.SessionExpiredException", "Session expired");
    return e;
}

} // namespace devserver::rpc
