/*
 * Delays a window's repaints until the display server has answered a request sent after the first
 * frame. arm() installs an event filter; the first update request it catches sends the round trip
 * and starts a timer, and _poll() opens the gate on an answer or after the maximum hold. Opening
 * posts one repaint in place of those held back.
 */
#include "host/qt/first_present_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <memory>

namespace qorb::host {

std::optional<DisplayRoundTrip> FirstPresentGate::xcbRoundTrip()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    // Shared by both functions: send stores the request's number, answered looks up the reply by
    // it.
    auto sequence = std::make_shared<unsigned>(0);
    DisplayRoundTrip trip;
    trip.send = [connection, sequence] {
        *sequence = xcb_get_input_focus(connection).sequence;
        // Without the flush the request could stay in the client's buffer and the answer would not
        // come.
        xcb_flush(connection);
    };
    trip.answered = [connection, sequence] {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        const bool done = xcb_poll_for_reply(connection, *sequence, &reply, &error) != 0;
        std::free(reply);
        std::free(error);
        // A broken connection counts as answered, since no reply can follow.
        return done || xcb_connection_has_error(connection) != 0;
    };
    return trip;
}

FirstPresentGate::FirstPresentGate(QWidget &window, std::optional<DisplayRoundTrip> roundTrip, int maxHoldMs)
    : QObject(&window), _window(&window), _roundTrip(std::move(roundTrip)), _maxHoldMs(maxHoldMs)
{
    _pollTimer.setInterval(1);
    connect(&_pollTimer, &QTimer::timeout, this, &FirstPresentGate::_poll);
}

FirstPresentGate::~FirstPresentGate()
{
    if (_window)
        _window->removeEventFilter(this);
}

void FirstPresentGate::arm()
{
    if (!_roundTrip || !_window) {
        deleteLater();
        return;
    }
    _window->installEventFilter(this);
}

bool FirstPresentGate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window || event->type() != QEvent::UpdateRequest)
        return false;
    // The first frame went out when the window was exposed; the round trip follows it.
    if (!_sent) {
        _roundTrip->send();
        _sent = true;
        _since.start();
        _pollTimer.start();
    }
    // The repaint manager sends no other request until this one is handled: one is posted
    // again when the gate opens.
    _held = true;
    // Returning true keeps the event from the window, so no painting starts.
    return true;
}

void FirstPresentGate::_poll()
{
    // The time limit keeps a slow server from freezing the window's contents.
    if (_roundTrip->answered() || _since.elapsed() >= _maxHoldMs)
        _open();
}

void FirstPresentGate::_open()
{
    _pollTimer.stop();
    if (_window) {
        // Removed before posting, or the filter would catch the new request too.
        _window->removeEventFilter(this);
        if (_held)
            QCoreApplication::postEvent(_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
    // Deferred, because this runs inside a signal of the gate's own timer.
    deleteLater();
}

} // namespace qorb::host
