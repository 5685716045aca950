/*
 * Turns address text into addresses that can be loaded, and gives back nothing when the text is
 * refused, so callers have to handle the empty case.
 */
#include "ui/pages/order_wizard/capture/media_overlay.h"

#include "logic/utils/backend_url.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOverlay, "qorb.wizard.capture.overlay")

std::optional<QString> mediaOverlayAddress(const OrderWizardDataStepMedia &media,
                                           const std::optional<QString> &laterality, const QString &baseAddress)
{
    const bool left = laterality && laterality->toUpper() == QLatin1String("L");
    // A missing laterality, or one other than "l" or "L", selects the right path. An empty chosen
    // path does not fall back to the other side.
    const std::optional<QString> &path = left ? media.overlayLeft : media.overlayRight;
    if (!path || path->isEmpty())
        return std::nullopt;
    const std::optional<QUrl> address = BackendUrl::resolve(*path, baseAddress);
    if (!address) {
        qCWarning(lcOverlay) << "Overlay path refused, it is no backend path";
        return std::nullopt;
    }
    return address->toString();
}

std::optional<QUrl> guideAddress(const QString &url, const QString &baseAddress)
{
    // This also catches "//host/…", so such text is judged by the backend resolver and never
    // reaches the http check below.
    if (url.startsWith(QLatin1Char('/')))
        return BackendUrl::resolve(url, baseAddress);
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return address;
}
