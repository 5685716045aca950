#pragma once

#include "platform/json.h"
#include "platform/ui_context.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace qorb {

// The translation layer: the current locale and its key → text table.
// Keys are the English phrases; a missing key shows as itself; {name} placeholders are
// replaced by named arguments; nested maps are reached with keys joined by dots.
class TranslationSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void localeChanged();
};

// Not a Q_OBJECT itself: the moc's static tr(const char *) would otherwise be chosen for
// every literal key and bypass the table.
class Translations : public TranslationSignals {
public:
    // Loads the map of one locale (path, locale); never fails (empty map instead).
    using Loader = std::function<QCoro::Task<Json>(QString path, QLocale locale)>;

    static Translations &instance();

    void configure(QList<QLocale> supported, QLocale fallback, QString path, Loader loader);
    QList<QLocale> supportedLocales() const;

    // The operating system's locale as the layer reports it (QORB_DEVICE_LOCALE overrides it in tests).
    QLocale deviceLocale() const;
    QLocale currentLocale() const;
    // Sets the locale and loads its table.
    QCoro::Task<void> setLocale(QLocale locale);
    // Sets the starting locale without loading (before the first frame).
    void setInitialLocale(QLocale locale);

    QString tr(const QString &key, const QHash<QString, QString> &args = {}) const;
    void setTableForTesting(const Json &table);

private:
    Translations() = default;
    QList<QLocale> _supported;
    QLocale _fallback;
    QLocale _current;
    QString _path;
    Loader _loader;
    Json _table = Json::object();
    quint64 _generation = 0;
};

// A view context over the translation layer; the owning view marks it detached when it goes.
class TranslationUiContext : public UiContext {
public:
    explicit TranslationUiContext(Translations &layer = Translations::instance());

    bool isAttached() const override;
    void setAttached(bool attached) { _attached = attached; }
    QLocale deviceLocale() const override;
    QLocale currentLocale() const override;
    QCoro::Task<void> setLocale(QLocale locale) override;

private:
    Translations &_layer;
    bool _attached = true;
};

// Shorthand for the current table.
inline QString tr(const QString &key, const QHash<QString, QString> &args = {})
{
    return Translations::instance().tr(key, args);
}

} // namespace qorb
