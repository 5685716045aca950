#pragma once

// The demo backend's translation maps as the program loads them, and a guard that shows the
// program in one shipped language for a test and leaves the layer as it found it (English,
// no map, no loader).

#include "i18n/supported_locales.h"
#include "platform/json.h"
#include "platform/translations.h"
#include "wait_task.h"

#include <QFile>
#include <QLocale>

inline Json demoTranslationMaps()
{
    QFile demo(QStringLiteral(QORB_DEVSERVER_DATA));
    if (!demo.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(demo.readAll().toStdString())["translations"];
}

inline QCoro::Task<Json> demoTranslationMap(QString, QLocale locale)
{
    co_return demoTranslationMaps()[locale.name().toStdString()];
}

class DemoLanguage {
public:
    explicit DemoLanguage(const QLocale &locale)
    {
        auto &layer = qorb::Translations::instance();
        layer.configure(qorb::supportedLocales(), qorb::fallbackLocale(), {}, demoTranslationMap);
        waitTask(layer.setLocale(locale));
    }
    ~DemoLanguage()
    {
        auto &layer = qorb::Translations::instance();
        layer.configure({}, qorb::fallbackLocale(), {}, {});
        waitTask(layer.setLocale(qorb::fallbackLocale()));
        layer.setTableForTesting(Json::object());
    }
    DemoLanguage(const DemoLanguage &) = delete;
    DemoLanguage &operator=(const DemoLanguage &) = delete;
};
