#pragma once

namespace qorb {

// Keeps the display on while at least one holder lives (Windows: the thread's execution
// state; elsewhere only the holders are counted).
class WakeLock {
public:
    WakeLock();
    ~WakeLock();
    WakeLock(const WakeLock &) = delete;
    WakeLock &operator=(const WakeLock &) = delete;

    // Whether a holder lives.
    static bool isEnabled();
};

} // namespace qorb
