#pragma once

#include "i18n/qorb_odoo_asset_loader.h"

#include <QCoro/QCoroTask>

// Sets up the translation layer (supported locales, en_US fallback, maps from `backend`)
// and starts it in the best match of the system's locale, loading that locale's map.
// The locale is current as soon as this is called; the task ends when the map has loaded.
QCoro::Task<void> startTranslations(TranslationBackend backend);
