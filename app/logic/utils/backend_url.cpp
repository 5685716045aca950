/*
 * Joins backend paths to the backend's address and decides whether an address belongs to that
 * backend. resolve() first checks the path's text, then joins it and lets mayCarryCredentials()
 * compare the parsed result with the base, so a link that passes the text check still has to name
 * the same scheme, host and port. The short overloads use the current client's address.
 */
#include "logic/utils/backend_url.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"

namespace {

int effectivePort(const QUrl &url)
{
    // Fills in the default port, so an https address without a port equals one that spells out
    // 443.
    const QString scheme = url.scheme();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QString currentBaseAddress()
{
    // Without a client the address is empty, which isWebAddress() turns down, so the short
    // overloads refuse everything.
    if (!odoo().hasClient())
        return {};
    return odoo().odooClient()->baseAddress();
}

} // namespace

bool BackendUrl::isSafePath(const QString &url)
{
    if (url.size() < 1 || url.at(0) != QLatin1Char('/'))
        return false;
    // "//host" would name another host, and browsers read a backslash as a slash.
    if (url.size() > 1 && (url.at(1) == QLatin1Char('/') || url.at(1) == QLatin1Char('\\')))
        return false;
    for (const QChar c : url) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

std::optional<QUrl> BackendUrl::resolve(const QString &url, const QString &baseAddress)
{
    if (!isSafePath(url))
        return std::nullopt;
    const QUrl base(baseAddress, QUrl::StrictMode);
    if (!isWebAddress(base))
        return std::nullopt;
    QString prefix = baseAddress;
    // The path brings its own slash; a path within the base address is kept.
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    const QUrl address(prefix + url, QUrl::TolerantMode);
    // The joined text must still name the backend itself.
    if (!mayCarryCredentials(address, baseAddress))
        return std::nullopt;
    return address;
}

std::optional<QUrl> BackendUrl::resolve(const QString &url)
{
    return resolve(url, currentBaseAddress());
}

bool BackendUrl::mayCarryCredentials(const QUrl &address, const QString &baseAddress)
{
    const QUrl base(baseAddress, QUrl::StrictMode);
    if (!isWebAddress(address) || !isWebAddress(base))
        return false;
    if (!address.userInfo().isEmpty())
        return false;
    return address.scheme() == base.scheme() && address.host() == base.host()
        && effectivePort(address) == effectivePort(base);
}

bool BackendUrl::mayCarryCredentials(const QUrl &address)
{
    return mayCarryCredentials(address, currentBaseAddress());
}
