/*
 * Queues exit(0) on the application object for the event loop to run; without that object, nothing
 * happens.
 */
#include "host/qt/qt_app_exit.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace qorb::host {

void QtAppExit::PostQuitAfterDecline()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

} // namespace qorb::host
