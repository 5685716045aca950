#pragma once

#include <QLocale>
#include <QList>
#include <QString>

namespace qorb {

// The application's locales, in order; en_US is the fallback everywhere.
inline const QList<QLocale> &supportedLocales()
{
    static const QList<QLocale> locales = {
        QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Spanish, QLocale::Spain),
        QLocale(QLocale::German, QLocale::Germany),       QLocale(QLocale::French, QLocale::France),
        QLocale(QLocale::Italian, QLocale::Italy),
    };
    return locales;
}

inline QLocale fallbackLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

// The supported locale nearest to `locale`: the same language, script and country, else the
// first of the same language, else the fallback.
inline QLocale resolveSupportedLocale(const QLocale &locale)
{
    for (const QLocale &candidate : supportedLocales()) {
        if (candidate.language() == locale.language() && candidate.script() == locale.script()
            && candidate.territory() == locale.territory())
            return candidate;
    }
    for (const QLocale &candidate : supportedLocales()) {
        if (candidate.language() == locale.language())
            return candidate;
    }
    return fallbackLocale();
}

// "en_US" style code of a locale.
inline QString localeCode(const QLocale &locale) { return locale.name(); }

} // namespace qorb
