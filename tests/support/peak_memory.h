#pragma once

#include <QtGlobal>

// Peak resident memory of this process (VmHWM), for tests that prove memory stays bounded.
class PeakMemory {
public:
    // Lowers the peak to the current resident size when the kernel allows it, so that the
    // peak read later belongs to what ran since; otherwise keeps the peak so far as baseline.
    PeakMemory();
    // Growth of the peak since construction, in bytes.
    qint64 growth() const;

private:
    qint64 _baseline = 0;
};

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 when it cannot be read.
qint64 procStatusBytes(const char *field);
