#pragma once

#include "logic/drafts/order_wizard_data.h"

#include <QString>
#include <QUrl>

#include <optional>

// The reference picture drawn over a capture item's photo: the left one when the
// laterality is "L" in any case, otherwise the right one, as a backend-relative path
// joined to `baseAddress`. None for an absent or empty path, or a path that would reach
// another host ("@host/…", "//host/…", a scheme, a relative name).
std::optional<QString> mediaOverlayAddress(const OrderWizardDataStepMedia &media,
                                           const std::optional<QString> &laterality, const QString &baseAddress);

// A guide document or video address: a backend-relative path joined to `baseAddress`, or
// any http or https address; none for other schemes or unusable text.
std::optional<QUrl> guideAddress(const QString &url, const QString &baseAddress);
