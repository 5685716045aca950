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

// "en_US" style code of a locale.
inline QString localeCode(const QLocale &locale) { return locale.name(); }

} // namespace qorb
