#include "wait_until.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {
bool waitSleeps = false;
}

void setWaitUntilSleeps(bool sleeps)
{
    waitSleeps = sleeps;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // A thread without an event loop has nothing to wake it, and looks again at once.
    if (waitSleeps && QAbstractEventDispatcher::instance() != nullptr) {
        QTimer wake;
        wake.start(5);
        while (!done() && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    }
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
