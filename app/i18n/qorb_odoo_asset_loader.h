#pragma once

#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcAssetLoader)

// Supplies the translation layer with the map of one locale, served by the backend at
// <backendUrl>/app/trans/<language>/<country>. Never fails: an empty map instead.
class QorbOdooAssetLoader {
public:
    // The path (the layer's translations folder) is not used: no map is read from assets.
    static QCoro::Task<Json> load(QString path, QLocale locale);

    // The map's address for a base address, empty when it cannot be built.
    static QUrl translationUrl(const QString &baseUrl, const QLocale &locale);
};
