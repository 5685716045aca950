/*
 * Tells which server, database and user the current session belongs to, or nothing when there is
 * no client or no session with a non-empty id.
 */
#include "logic/odoo/backend_principal.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

std::optional<BackendPrincipal> BackendPrincipal::current()
{
    // Asked first, so that odoo() is reached only once the manager exists.
    if (!qorb::ServiceLocator::instance().isCreated<OdooManager>())
        return std::nullopt;
    OdooManager &manager = odoo();
    const auto &session = manager.session().value();
    if (!session || session->id.isEmpty() || !manager.hasClient())
        return std::nullopt;
    return BackendPrincipal{manager.odooClient()->baseAddress(), session->dbName, session->userId};
}
