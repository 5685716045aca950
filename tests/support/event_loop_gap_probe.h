#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

// How long the event loop went without turning since the probe started or was reset: a 1 ms
// timer notes each turn. The wall-clock gap also counts time the thread waited for a
// processor on a busy machine; the thread's own processor time between turns is what the
// work blocked it. Tests and benchmarks measure with it alike.
class EventLoopGapProbe {
public:
    EventLoopGapProbe()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            _longestWall = std::max(_longestWall, now - _lastWall);
            _longestBusy = std::max(_longestBusy, cpu - _lastCpu);
            _lastWall = now;
            _lastCpu = cpu;
            ++_turns;
        });
        _lastCpu = threadCpuNs();
        _clock.start();
        _timer.start();
    }
    // Forgets the gaps so far; the next gap counts from now.
    void reset()
    {
        _lastWall = _clock.nsecsElapsed();
        _lastCpu = threadCpuNs();
        _longestWall = 0;
        _longestBusy = 0;
    }
    // The test's own synchronous work (a grab, a screenshot) is not the program's: the gap in
    // progress restarts from now, the longest so far is kept.
    void skipOwnWork()
    {
        _lastWall = _clock.nsecsElapsed();
        _lastCpu = threadCpuNs();
    }
    double longestBusyMs() const { return double(_longestBusy) / 1e6; }
    double longestWallMs() const { return double(_longestWall) / 1e6; }
    // Turns noted since the start (a reset keeps counting).
    qint64 turns() const { return _turns; }

    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _lastWall = 0;
    qint64 _lastCpu = 0;
    qint64 _longestWall = 0;
    qint64 _longestBusy = 0;
    qint64 _turns = 0;
};
