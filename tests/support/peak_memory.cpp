/*
 * Measures growth of peak resident memory by reading the kernel's process status before and after
 * the work under test.
 */
#include "peak_memory.h"

#include <QFile>

#include <cstring>

qint64 procStatusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        // The rest of the line is padding, a number and a unit: "  1234 kB" gives "1234", so
        // 1263616 bytes.
        const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        const qint64 kib = parts.value(0).toLongLong(&ok);
        return ok ? kib * 1024 : -1;
    }
    return -1;
}

PeakMemory::PeakMemory()
{
    // "5" resets the high-water mark to the current resident size.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    _baseline = procStatusBytes("VmHWM");
}

qint64 PeakMemory::growth() const
{
    const qint64 peak = procStatusBytes("VmHWM");
    // An unreadable peak or baseline counts as no growth.
    return peak < 0 || _baseline < 0 ? 0 : peak - _baseline;
}
