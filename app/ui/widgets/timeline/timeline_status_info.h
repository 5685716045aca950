#pragma once

#include <QColor>
#include <QList>
#include <QString>

// One step of a status timeline.
struct TimelineStatusInfo {
    QString name;
    // Glyph of the solid icon set; 0 draws none.
    char32_t iconCodePoint = 0;
    // Only read while the step is the current one: drawn red with a lock.
    bool locked = false;

    bool operator==(const TimelineStatusInfo &) const = default;
};

// The steps of a timeline and which one is current (-1: none).
struct TimelineSteps {
    QList<TimelineStatusInfo> steps;
    int current = -1;

    // Current: brand or red when locked; before it dark grey; after it (all when none is current) light grey.
    QColor colorOf(int index) const;
};

namespace TimelineColors {
inline constexpr QRgb current = 0xFFF0A128;
inline constexpr QRgb locked = 0xFFF44336;
inline constexpr QRgb done = 0xFF5E6172;
inline constexpr QRgb toCome = 0xFFE0E0E0;
} // namespace TimelineColors
