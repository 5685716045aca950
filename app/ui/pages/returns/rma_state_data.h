#pragma once

// Usage:
//   if (const auto data = RmaStateData::forState(rma.state))
//       AppTheme::setIcon(label, data->codePoint, QString(), 16, data->style);
// Label and icon glyph of each return state and of each return operation. A state or
// operation that the tables lack has no entry.

#include "ui/theme/app_theme.h"

#include <QString>

#include <optional>

struct RmaStateData {
    char32_t codePoint = 0;
    AppTheme::IconStyle style = AppTheme::IconStyle::solid;
    // In the current language.
    QString label;

    // Keyed by the backend state text, matched exactly.
    static std::optional<RmaStateData> forState(const QString &state);
    // Keyed by the operation id (1 Replace, 2 Repair, 3 Refund).
    static std::optional<RmaStateData> forOperation(qint64 operationId);
    // Every state of the table, in its order.
    static QStringList states();
    // The backend's operation name in the current language (names the maps lack stay as sent).
    static QString operationText(const QString &operationName);
    // The state's label in the current language; a state the table lacks as sent.
    static QString stateText(const QString &state);
};
