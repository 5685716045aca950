/*
 * Keeps a zero-sized, unfocusable widget whose accessible name carries the announcement; setting
 * the same text again sends no event, so callers may repeat it freely.
 */
#include "qorb_camera/src/view/live_region.h"

#include <QAccessible>

namespace qorb::camera {

LiveRegion::LiveRegion(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
}

void LiveRegion::setAnnouncement(const QString &text)
{
    if (accessibleName() == text)
        return;
    setAccessibleName(text);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace qorb::camera
