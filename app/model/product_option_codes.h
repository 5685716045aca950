#pragma once

#include <QString>
#include <QStringList>

// Attribute codes that sort an order line's localized attributes into
// measurements and colours. Built from the two remote settings; the
// defaults are the settings' built-in values.
struct ProductOptionCodes {
    QStringList measurementCodes;
    QStringList colorCodes;

    // Splits each setting at every "," (no trimming).
    static ProductOptionCodes fromSettings(const QString &measurement, const QString &colors);
    static const ProductOptionCodes &defaults();

    static QString defaultMeasurement();
    static QString defaultColors();
};
