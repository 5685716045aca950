#include "host/qt/qt_window_poster.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace qorb::host {

QtWindowPoster::QtWindowPoster(std::function<void()> onEventsPending, std::function<void()> onClose)
    : _onEventsPending(std::move(onEventsPending)), _onClose(std::move(onClose))
{
}

void QtWindowPoster::PostUpdateEventsPending()
{
    _post(&QtWindowPoster::_onEventsPending);
}

void QtWindowPoster::PostClose()
{
    _post(&QtWindowPoster::_onClose);
}

void QtWindowPoster::Detach()
{
    _onEventsPending = nullptr;
    _onClose = nullptr;
}

void QtWindowPoster::_post(std::function<void()> QtWindowPoster::*target)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The application object lives on the GUI thread for the whole run; the
    // poster stays alive until the queued call has run.
    QMetaObject::invokeMethod(
        app,
        [self = shared_from_this(), target] {
            if (const std::function<void()> &callback = (*self).*target)
                callback();
        },
        Qt::QueuedConnection);
}

} // namespace qorb::host
