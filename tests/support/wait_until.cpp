#include "wait_until.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The thread sleeps between events, woken every few milliseconds to look again: a wait
    // that spins is what a busy machine's scheduler makes wait longest, and the window with it.
    // A thread without an event loop has nothing to wake it, and looks again at once.
    const bool sleeps = QAbstractEventDispatcher::instance() != nullptr;
    QTimer wake;
    if (sleeps)
        wake.start(5);
    const QEventLoop::ProcessEventsFlags flags = sleeps ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents;
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(flags);
    return done();
}
