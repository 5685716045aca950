/*
 * Counts the live holders in one shared counter and changes the display request only when that
 * count leaves zero or returns to it, so overlapping holders do not cancel each other.
 */
#include "platform/wake_lock.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qorb {

namespace {

int &holders()
{
    static int count = 0;
    return count;
}

void keepDisplayOn([[maybe_unused]] bool on)
{
#ifdef Q_OS_WIN
    SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
#endif
}

} // namespace

WakeLock::WakeLock()
{
    if (holders()++ == 0)
        keepDisplayOn(true);
}

WakeLock::~WakeLock()
{
    if (--holders() == 0)
        keepDisplayOn(false);
}

bool WakeLock::isEnabled()
{
    return holders() > 0;
}

} // namespace qorb
