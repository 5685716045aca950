#pragma once

#include "json_types.h"
#include "record_store.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace devserver {

struct SessionUser {
    int uid = 0;
    std::string login;
    std::string name;
    std::string lang = "en_US";
    Json tz = false;
    int partnerId = 0;
    int companyId = 0;
    bool isSystem = false;
};

// One keyword-argument model call.
struct CallContext {
    RecordStore &store;
    const Json &demo; // the loaded demo data, for settings of custom methods
    const SessionUser &user;
    std::string model;
    std::string method;
    Json args = Json::array();
    Json kwargs = Json::object();
    std::string lang = "en_US";
    bool activeTest = true; // context "active_test": false also finds archived records
};

using MethodHandler = std::function<Json(CallContext &)>;

// Runs a call: a custom method of the model when there is one, else a
// standard ORM method. Throws StoreError for what the backend would refuse.
Json callMethod(CallContext &ctx);

// Custom methods by (model, method).
const std::map<std::pair<std::string, std::string>, MethodHandler> &customMethods();
// The return (RMA) methods, part of the custom methods.
const std::map<std::pair<std::string, std::string>, MethodHandler> &rmaMethods();

// Helpers shared by the method implementations.
std::vector<int> idsArg(const Json &value);
Json domainArg(const CallContext &ctx);
Json fieldsArg(const CallContext &ctx, size_t position);
Json searchRead(CallContext &ctx);

} // namespace devserver
