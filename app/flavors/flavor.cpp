/*
 * Derives the backend address, title and update feed from one process-wide flavour, F::appFlavor,
 * and converts flavours to and from their names. Outside flavor_prod an address from the
 * environment wins over the built-in ones, for the backend and the feed alike. The flavour must be
 * set before the addresses are asked for: without it the backend address is empty and the feed is
 * the development one.
 */
#include "flavors/flavor.h"

#include "flavor_config.h"

#include <QUrl>

std::optional<Flavor> F::appFlavor;

QString flavorName(Flavor flavor)
{
    switch (flavor) {
    case Flavor::flavor_dev_local: return QStringLiteral("flavor_dev_local");
    case Flavor::flavor_dev_test: return QStringLiteral("flavor_dev_test");
    case Flavor::flavor_test: return QStringLiteral("flavor_test");
    case Flavor::flavor_prod: return QStringLiteral("flavor_prod");
    }
    return {};
}

QString flavorToString(Flavor flavor)
{
    return QStringLiteral("Flavor.") + flavorName(flavor);
}

std::optional<Flavor> flavorFromName(const QString &name)
{
    // The list has to name each flavour, or flavorName's text for it would not be found here. The
    // match is exact, so the prefixed text of flavorToString gives nullopt.
    for (Flavor f : {Flavor::flavor_dev_local, Flavor::flavor_dev_test, Flavor::flavor_test, Flavor::flavor_prod}) {
        if (flavorName(f) == name)
            return f;
    }
    return std::nullopt;
}

QString F::backendOverride()
{
    if (!appFlavor || *appFlavor == Flavor::flavor_prod)
        return {};
    // An unset variable reads as empty text, which fails the checks below and so means no
    // override.
    const QString value = qEnvironmentVariable("QORB_BACKEND_URL").trimmed();
    const QUrl url(value);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return {};
    QString text = value;
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString F::backendBaseUrl()
{
    if (!appFlavor)
        return {};
    if (const QString o = backendOverride(); !o.isEmpty())
        return o;
    switch (*appFlavor) {
    case Flavor::flavor_dev_local: return QStringLiteral(QORB_BACKEND_DEV_LOCAL);
    case Flavor::flavor_dev_test:
    case Flavor::flavor_test: return QStringLiteral(QORB_BACKEND_PREPROD);
    case Flavor::flavor_prod: return QStringLiteral(QORB_BACKEND_PROD);
    }
    return {};
}

QString F::backendConnectivityUrl()
{
    return backendBaseUrl() + QStringLiteral("/web");
}

QString F::title()
{
    if (!appFlavor)
        return QStringLiteral("QORB");
    switch (*appFlavor) {
    case Flavor::flavor_dev_local: return QStringLiteral("QORB (dev)");
    case Flavor::flavor_dev_test: return QStringLiteral("QORB (dev test)");
    case Flavor::flavor_test: return QStringLiteral("QORB (test)");
    case Flavor::flavor_prod: return QStringLiteral("QORB");
    }
    return QStringLiteral("QORB");
}

QString F::websiteUrl()
{
    return QStringLiteral(QORB_WEBSITE);
}

QString F::updateFeedBase()
{
    if (appFlavor && *appFlavor == Flavor::flavor_prod)
        return QStringLiteral(QORB_UPDATE_FEED_BASE);
    // A development backend given from the environment serves its own feed.
    if (const QString backend = backendOverride(); !backend.isEmpty())
        return backend + QStringLiteral("/updates/");
    return QStringLiteral(QORB_UPDATE_FEED_BASE_DEV);
}
