#pragma once

#include <QHash>
#include <QString>

// The built-in texts of the desktop preflight prompts, one entry per locale. They do not go
// through the translation maps: the preflight runs before the backend is reached.
struct DesktopPreflightMessages {
    QString localeCode;
    QString title;
    QString mismatchBody;
    QString unverifiedBody;
    QString startupRetryBody;
    QString continueLabel;
    QString exitLabel;
    QString retryLabel;

    // The entry whose localeCode equals the text exactly; English when there is none.
    static const DesktopPreflightMessages &forLocale(const QString &localeCode);
    static const DesktopPreflightMessages &english();

    bool operator==(const DesktopPreflightMessages &) const = default;
};

size_t qHash(const DesktopPreflightMessages &messages, size_t seed = 0);
