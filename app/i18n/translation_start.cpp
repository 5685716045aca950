/*
 * Gives the shared translation layer its locales, fallback, folder and loader, and then sets the
 * first locale. The order matters: setLocale loads a map through the loader that configure hands
 * over.
 */
#include "i18n/translation_start.h"

#include "i18n/supported_locales.h"
#include "platform/translations.h"

QCoro::Task<void> startTranslations(TranslationBackend backend)
{
    auto &layer = qorb::Translations::instance();
    layer.configure(qorb::supportedLocales(), qorb::fallbackLocale(), QStringLiteral("assets/translations_1/"),
                    QorbOdooAssetLoader::loader(std::move(backend)));
    co_await layer.setLocale(qorb::resolveSupportedLocale(layer.deviceLocale()));
}
