/*
 * Derives the import screen's arrangement from its size: width picks class and margin, and little
 * width or height stacks the parts.
 */
#include "qorb_camera/src/view/import_layout.h"

#include <algorithm>
#include <cmath>

namespace qorb::camera {

ImportLayout ImportLayout::fromConstraints(QSize available)
{
    const int w = available.width();
    ImportLayout layout;
    if (w < 600)
        layout = {QStringLiteral("compact"), 12};
    else if (w < 840)
        layout = {QStringLiteral("medium"), 20};
    else if (w < 1200)
        layout = {QStringLiteral("expanded"), 24};
    else if (w < 1600)
        layout = {QStringLiteral("large"), 32};
    else
        layout = {QStringLiteral("extra-large"), 40};
    layout.stacked = w < 600 || available.height() < 520;
    // Three quarters of the width within limits: 400 gives 300, 200 gives 150 and is raised to
    // 160, and 480 or more gives 360.
    layout.bandHeight = int(std::clamp(std::round(0.75 * w), 160.0, 360.0));
    return layout;
}

} // namespace qorb::camera
