#pragma once

#include "platform/json.h"
#include "platform/translations.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcAssetLoader)

// What the loader takes from the running application: the backend's base address, read at
// each load (a throw counts as no address), and whom to tell that the backend is unreachable.
struct TranslationBackend {
    std::function<QString()> baseUrl;
    std::function<void()> unreachable;
};

// Supplies the translation layer with the map of one locale, served by the backend at
// <backendUrl>/app/trans/<language>/<country>. Never fails: an empty map instead.
class QorbOdooAssetLoader {
public:
    // The path (the layer's translations folder) is not used: no map is read from assets.
    static QCoro::Task<Json> load(TranslationBackend backend, QString path, QLocale locale);

    // The layer's loader over `backend`.
    static qorb::Translations::Loader loader(TranslationBackend backend);

    // The map's address for a base address, empty when it cannot be built.
    static QUrl translationUrl(const QString &baseUrl, const QLocale &locale);
};
