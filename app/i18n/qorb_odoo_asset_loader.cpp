/*
 * Downloads the translation map of one locale and gives back an empty object when the address, the
 * request or the parsing fails. loader wraps the backend callbacks in a closure that starts load;
 * load gets its address from translationUrl, awaits the request, checks the status and parses the
 * body on another thread. A failed connection is also reported through the unreachable callback,
 * while a bad answer is not.
 */
#include "i18n/qorb_odoo_asset_loader.h"

#include "platform/network_timeouts.h"
#include "platform/off_thread.h"
#include "platform/plain_http_client.h"

#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcAssetLoader, "qorb.i18n.loader")

using qorb::PlainHttpClient;
using qorb::PlainHttpError;
using qorb::PlainHttpOptions;
using qorb::PlainHttpResponse;

// The locale's name is split at the underscore, so en_US ends the address with /app/trans/en/US.
// The C locale's name has no second part and gives an empty address.
QUrl QorbOdooAssetLoader::translationUrl(const QString &baseUrl, const QLocale &locale)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    if (base.isEmpty() || parts.size() < 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return {};
    const QUrl url(base + QStringLiteral("/app/trans/") + parts[0] + QLatin1Char('/') + parts[1]);
    // A base without a scheme, such as "host/path", parses as a relative address and is refused
    // here.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return {};
    return url;
}

qorb::Translations::Loader QorbOdooAssetLoader::loader(TranslationBackend backend)
{
    // The closure keeps its own backend callbacks and passes a copy to each load. load takes its
    // arguments by value because it is suspended while the caller's own may go away.
    return [backend = std::move(backend)](QString path, QLocale locale) {
        return load(backend, std::move(path), std::move(locale));
    };
}

QCoro::Task<Json> QorbOdooAssetLoader::load(TranslationBackend backend, QString path, QLocale locale)
{
    Q_UNUSED(path);
    QUrl url;
    try {
        // A missing callback counts as an empty base, which leads to an empty address and an empty
        // map.
        url = translationUrl(backend.baseUrl ? backend.baseUrl() : QString(), locale);
    } catch (const std::exception &e) {
        qCCritical(lcAssetLoader) << "Otro tipo de error:" << e.what();
        co_return Json::object();
    }
    if (url.isEmpty())
        co_return Json::object();

    qCInfo(lcAssetLoader).noquote() << "Capturando traducciones desde" << url.toString();
    PlainHttpOptions options;
    options.connectTimeout = qorb::kPlainConnectTimeout;
    // Bounded as every request is; a server that accepts and never answers ends here.
    options.overallTimeout = qorb::kPlainOverallTimeout;
    options.maxBytes = qorb::kTranslationMapMaxBytes;
    // An error status then arrives as an ordinary response and is judged by the status check
    // below.
    options.throwOnErrorStatus = false;

    PlainHttpResponse response;
    try {
        // The client is a local of the coroutine, so it stays alive until the awaited request has
        // finished.
        PlainHttpClient http;
        response = co_await http.get(url, options);
    } catch (const PlainHttpError &e) {
        qCCritical(lcAssetLoader) << e.what();
        // Only a failed connection means the backend is unreachable.
        if (e.connectionFailure && backend.unreachable)
            backend.unreachable();
        co_return Json::object();
    } catch (const std::exception &e) {
        qCCritical(lcAssetLoader) << "Otro tipo de error:" << e.what();
        co_return Json::object();
    }

    if (response.status < 200 || response.status > 299) {
        // The backend answered, so it is reachable: no flag, just no map.
        qCCritical(lcAssetLoader) << "Error en la respuesta del servidor:" << response.status;
        co_return Json::object();
    }

    qCDebug(lcAssetLoader).noquote() << "Traducciones =" << response.text.left(2000);
    // Parsed off the UI thread, which meanwhile draws the splash; the map comes back without a
    // copy. The future is made in a statement of its own, then awaited.
    QFuture<std::shared_ptr<Json>> parsing = qorb::runOffThread([body = response.body] {
        // Text that is not JSON becomes a null pointer, which the check after the await turns into
        // an empty map.
        std::optional<Json> value = qorb::json::tryParse(body);
        return value ? std::make_shared<Json>(std::move(*value)) : std::shared_ptr<Json>();
    });
    std::shared_ptr<Json> parsed;
    try {
        parsed = co_await parsing;
    } catch (const qorb::OffThreadStopped &) {
        co_return Json::object();
    }
    // Valid JSON of another kind, such as a list, is refused as well, since callers are promised
    // an object.
    if (!parsed || !parsed->is_object()) {
        qCCritical(lcAssetLoader) << "Otro tipo de error: the map is not a JSON object";
        co_return Json::object();
    }
    qCDebug(lcAssetLoader) << "Traducciones JSON =" << parsed->size() << "keys";
    if (auto title = parsed->find("title"); title != parsed->end())
        qCDebug(lcAssetLoader).noquote() << "Traducciones JSON 'title' =" << qorb::json::dumpString(*title);
    co_return std::move(*parsed);
}
