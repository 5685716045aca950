/*
 * Gives the id of the signed-in session and reports its changes by joining two observables of the
 * manager, the session and the login flag. A change of either makes the listener receive the id
 * read afresh, so it can hear the same value twice in a row.
 */
#include "logic/session/backend_session_id.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <memory>

std::optional<QString> currentBackendSessionId()
{
    OdooManager &manager = odoo();
    const auto &session = manager.session().value();
    if (!manager.loggedIn().value() || !session || session->id.isEmpty())
        return std::nullopt;
    return session->id;
}

qorb::Subscription listenBackendSessionId(std::function<void(const std::optional<QString> &)> listener)
{
    // Both subscriptions share this one listener, and the returned handle cancels them together.
    auto shared = std::make_shared<std::function<void(const std::optional<QString> &)>>(std::move(listener));
    auto sessionSub = std::make_shared<qorb::Subscription>(
        odoo().session().listen([shared](const auto &) { (*shared)(currentBackendSessionId()); }));
    auto loginSub = std::make_shared<qorb::Subscription>(
        odoo().loggedIn().listen([shared](const bool &) { (*shared)(currentBackendSessionId()); }));
    return qorb::Subscription([sessionSub, loginSub] {
        sessionSub->cancel();
        loginSub->cancel();
    });
}
