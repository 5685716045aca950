#pragma once

#include <QSize>
#include <QString>

namespace qorb::camera {

// Arrangement of the import screen for the space it has.
struct ImportLayout {
    QString className;
    int margin = 0;
    bool stacked = false;
    int bandHeight = 0;

    static ImportLayout fromConstraints(QSize available);
    bool operator==(const ImportLayout &) const = default;
};

} // namespace qorb::camera
