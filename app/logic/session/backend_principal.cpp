/*
 * Works out whom stored work belongs to from OdooManager's client address and session, and
 * condenses that into a 64-bit key.
 */
#include "logic/session/backend_principal.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

#include <QCryptographicHash>
#include <QtEndian>

std::optional<BackendPrincipal> BackendPrincipal::current()
{
    // Asking first keeps this look-up from creating the manager as a side effect.
    if (!qorb::ServiceLocator::instance().isCreated<OdooManager>())
        return std::nullopt;
    OdooManager &manager = odoo();
    const auto &session = manager.session().value();
    // A session whose id has been emptied counts as none.
    if (!session || session->id.isEmpty() || !manager.hasClient())
        return std::nullopt;
    return BackendPrincipal{manager.odooClient()->baseAddress(), session->dbName, session->userId};
}

std::optional<BackendPrincipal> BackendPrincipal::signedIn()
{
    if (!qorb::ServiceLocator::instance().isCreated<OdooManager>())
        return std::nullopt;
    OdooManager &manager = odoo();
    if (!manager.loggedIn().value() && !backendSessionRenewing())
        return std::nullopt;
    return current();
}

qint64 BackendPrincipal::storageKey() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(baseUrl.toUtf8());
    // The separator marks the field border: without it "ab" + "c" and "a" + "bc" would hash alike.
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(database.toUtf8());
    hash.addData(QByteArrayView("\n", 1));
    hash.addData(QByteArray::number(userId));
    // Takes the first 8 of the 20 SHA-1 bytes, in a fixed byte order, so the key is the same on
    // every platform.
    const qint64 key = qFromBigEndian<qint64>(hash.result().constData());
    return key == 0 ? 1 : key;
}
