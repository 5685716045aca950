#pragma once

#include <QString>
#include <optional>

enum class Flavor { flavor_dev_local, flavor_dev_test, flavor_test, flavor_prod };

// Bare name of a flavour, as used in folder names and preference keys.
QString flavorName(Flavor flavor);
// "Flavor." followed by the bare name.
QString flavorToString(Flavor flavor);
std::optional<Flavor> flavorFromName(const QString &name);

// The flavour holder: set once per process by the flavour entry.
class F {
public:
    static std::optional<Flavor> appFlavor;

    static QString backendBaseUrl();
    static QString backendConnectivityUrl();
    static QString title();
    // Public web site of the maker (settings drawer links).
    static QString websiteUrl();
    // Update feed base; ends with "/".
    static QString updateFeedBase();

    // Development flavours take QORB_BACKEND_URL from the environment (tests, demo);
    // flavor_prod never does.
    static QString backendOverride();
};
