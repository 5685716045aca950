#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One customer-facing group of return states; built locally, never read from JSON.
struct RmaCustomerStatus {
    qint64 sequence = 0;
    QString code;
    QString name;
    // Backend return states of the group, separated by ",".
    QString states;
    QStringList stateList;
    // Hexadecimal code point of the icon.
    QString icon;
    std::optional<qint64> iconCodePoint;

    RmaCustomerStatus(const QString &code, const QString &icon, qint64 sequence, const QString &name,
                      const QString &states);

    // "0x..." or bare hexadecimal; "" gives 0xF1B2; anything else none.
    static std::optional<qint64> safeStringToInt(const QString &text);
};
