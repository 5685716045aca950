#include "i18n/translation_start.h"

#include "i18n/qorb_odoo_asset_loader.h"
#include "i18n/supported_locales.h"
#include "logic/app_manager.h"
#include "platform/translations.h"

QCoro::Task<void> startTranslations()
{
    auto &layer = qorb::Translations::instance();
    layer.configure(qorb::supportedLocales(), qorb::fallbackLocale(), QStringLiteral("assets/translations_1/"),
                    &QorbOdooAssetLoader::load);
    co_await layer.setLocale(AppManager::_resolveDeviceLocale(layer.deviceLocale()));
}
