/*
 * Logs and counts the remote promotion setting and checks that it parses to a JSON object, at
 * construction and on later notifications.
 */
#include "logic/banner/promotions_listener.h"

#include "platform/json.h"

PromotionsListener::PromotionsListener(qorb::Observable<QString> &promoSplashHome, const QLoggingCategory &log)
    : _log(log)
{
    _subscription = promoSplashHome.listen([this](const QString &value) { handleValue(value); });
    // Reads the value already present, so valuesSeen() is at least 1 after construction.
    handleValue(promoSplashHome.value());
}

void PromotionsListener::handleValue(const QString &value)
{
    // Counted before parsing, so malformed values count too.
    ++_valuesSeen;
    qCInfo(_log).noquote() << "Capturado cambio de PARAM promo_splash_home = " + value;
    const std::optional<Json> parsed = qorb::json::tryParse(value.toUtf8());
    if (!parsed || !parsed->is_object()) {
        qCCritical(_log).noquote() << "promo_splash_home is not a JSON object";
        return;
    }
    if (!parsed->empty())
        (void)parsed->contains("global");
}
