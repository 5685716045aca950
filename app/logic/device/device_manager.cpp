/*
 * Registers the device with the backend. The flow reads the messaging token, looks up the
 * app.device row for the device id, then writes to the row found or creates one. The params
 * builders produce plain JSON, bind turns it into a callable, and executeRPC gets that callable.
 * Errors thrown along the way end in the outer createOrUpdateDevice, which logs them.
 */
#include "logic/device/device_manager.h"

#include "logic/device/firebase_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <QSysInfo>

Q_LOGGING_CATEGORY(lcDevice, "qorb.device")

namespace {

// Both arguments are taken by value so that the coroutine frame owns them while the call is
// suspended.
QCoro::Task<Json> callDevice(OdooManager::ClientPtr client, Json params)
{
    co_return co_await client->callModelMethod(std::move(params));
}

Json deviceCall(const char *method, Json args, Json kwargs)
{
    Json params = Json::object();
    params["model"] = "app.device";
    params["method"] = method;
    params["args"] = std::move(args);
    params["kwargs"] = std::move(kwargs);
    return params;
}

// Each call takes the client current when it runs (a renewal may replace it).
std::function<QCoro::Task<Json>()> bind(Json params)
{
    // The lambda is not a coroutine itself: it copies its params into callDevice's frame, so it
    // can be called again with the same request.
    return [params = std::move(params)]() { return callDevice(odoo().odooClient(), params); };
}

// Built outside the coroutine: GCC 12 cannot keep literal arrays in a coroutine frame.
Json searchParams()
{
    Json kwargs = Json::object();
    kwargs["domain"] = Json::array({Json::array({"device_id", "=", DeviceManager::kDeviceId})});
    kwargs["fields"] = Json::array({"id"});
    kwargs["limit"] = 1;
    return deviceCall("app_search_read", Json::array(), std::move(kwargs));
}

Json writeParams(qint64 id, const Json &values)
{
    // The row id goes first, then the values: id 7 gives the args [7, values].
    return deviceCall("app_write", Json::array({Json(id), values}), Json::object());
}

Json createParams(const Json &values)
{
    return deviceCall("app_create", Json::array({values}), Json::object());
}

// No rows means nullopt, which leads to a create. A row with an unreadable id throws instead, so
// that it is not mistaken for a missing record.
std::optional<qint64> firstRowId(const Json &rows)
{
    if (!rows.is_array() || rows.empty())
        return std::nullopt;
    const Json &first = rows.front();
    if (!first.is_object() || !first.contains("id") || !first["id"].is_number_integer())
        throw std::runtime_error("Device row without an integer id");
    return first["id"].get<qint64>();
}

} // namespace

Json DeviceManager::deviceValues(qint64 userId, const std::optional<QString> &messagingToken)
{
    Json values = Json::object();
    values["device_id"] = kDeviceId;
    values["os_family"] = "windows";
    values["device_name"] = "other";
    values["device_model"] = "other";
    values["app_user_id"] = userId;
    // Without a token the key is still sent, as JSON null.
    values["firebase_messaging_token"] = messagingToken ? Json(qorb::json::toStd(*messagingToken)) : Json(nullptr);
    return values;
}

QCoro::Task<void> DeviceManager::createOrUpdateDevice()
{
    // The await has to stay inside the try: returning the inner task directly would pass its
    // exceptions on to the caller.
    try {
        co_await _createOrUpdateDevice();
    } catch (const std::exception &e) {
        qCCritical(lcDevice) << "Device registration failed:" << e.what();
    } catch (...) {
        qCCritical(lcDevice) << "Device registration failed";
    }
}

QCoro::Task<void> DeviceManager::_createOrUpdateDevice()
{
    const std::optional<QString> token = co_await firebase().getFirebaseMessagingDeviceToken();

    const std::optional<BackendSession> session = odoo().session().value();
    // Checked after the token await, so a session that ended during it is noticed before any
    // request is made.
    if (!session || session->id.isEmpty())
        co_return;

    const Json rows = co_await odoo().executeRPC<Json>(bind(searchParams()), Json::array());

    // Re-read after the await: a renewal may have replaced the session.
    const std::optional<BackendSession> current = odoo().session().value();
    // If the session is gone by now, the user id read before the search is used.
    const Json values = deviceValues(current ? current->userId : session->userId, token);

    if (const std::optional<qint64> id = firstRowId(rows)) {
        co_await odoo().executeRPC<Json>(bind(writeParams(*id, values)));
        qCInfo(lcDevice) << "Device updated with ID:" << *id;
        co_return;
    }

    const Json created = co_await odoo().executeRPC<Json>(bind(createParams(values)));
    // This throw reaches the log through createOrUpdateDevice; the create request has already been
    // answered by then.
    if (!created.is_number_integer())
        throw std::runtime_error("Device create gave no integer id");
    qCInfo(lcDevice) << "New device created with ID:" << created.get<qint64>();
}

QCoro::Task<void> DeviceManager::loadPlatformInfo()
{
    // Read for parity with the other platforms; nothing is kept.
    const QString description = QSysInfo::prettyProductName();
    qCDebug(lcDevice).noquote() << "Platform:" << description;
    // This makes the function a coroutine; without it, a task would have to be returned
    // explicitly.
    co_return;
}
