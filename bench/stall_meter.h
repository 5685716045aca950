#pragma once

// The UI thread's stalls: the longest gap between ticks of a 1 ms timer since the start or
// the last reset, by the wall clock and by the thread's own processor time (a gap longer
// than its processor time is time the thread waited for a processor on a busy machine).

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace qorb::bench {

inline qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 lastCpu = 0;
    qint64 longestBusy = 0;
    qint64 ticks = 0;

    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            longest = std::max(longest, now - last);
            longestBusy = std::max(longestBusy, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
            ++ticks;
        });
        lastCpu = threadCpuNs();
        clock.start();
        timer.start();
    }
    void reset()
    {
        last = clock.nsecsElapsed();
        lastCpu = threadCpuNs();
        longest = 0;
        longestBusy = 0;
    }
    double longestMs() const { return double(longest) / 1e6; }
    double longestBusyMs() const { return double(longestBusy) / 1e6; }
};

} // namespace qorb::bench
