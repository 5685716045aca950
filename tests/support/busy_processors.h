#pragma once

// Keeps every processor busy while it lives, as other programs and builds do on a clinic PC:
// one spinning thread per processor, joined when it goes.

#include <atomic>
#include <thread>
#include <vector>

class BusyProcessors {
public:
    explicit BusyProcessors(unsigned extra = 0)
    {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency()) + extra;
        for (unsigned i = 0; i < count; ++i)
            _threads.emplace_back([this] {
                volatile unsigned long long sink = 0;
                while (!_stop.load(std::memory_order_relaxed))
                    for (int j = 0; j < 100000; ++j)
                        sink = sink + j;
            });
    }
    ~BusyProcessors()
    {
        _stop = true;
        for (std::thread &thread : _threads)
            thread.join();
    }
    BusyProcessors(const BusyProcessors &) = delete;
    BusyProcessors &operator=(const BusyProcessors &) = delete;

private:
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _threads;
};
