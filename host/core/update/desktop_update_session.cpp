/*
 * Holds the process-wide pointer through which framework callbacks reach the current session, and
 * queues their events for the window thread.
 */
#include "host/core/update/desktop_update_session.h"

namespace qorb::host {

namespace {

std::mutex currentLock;
std::shared_ptr<DesktopUpdateSession> currentSession;

} // namespace

std::shared_ptr<DesktopUpdateSession> CurrentUpdateSession()
{
    std::lock_guard guard(currentLock);
    return currentSession;
}

void SetCurrentUpdateSession(std::shared_ptr<DesktopUpdateSession> session)
{
    // Declared before the guard and so destroyed after it: if this was the last reference, the old
    // session is freed outside the lock.
    std::shared_ptr<DesktopUpdateSession> previous;
    std::lock_guard guard(currentLock);
    previous.swap(currentSession);
    currentSession = std::move(session);
}

void ClearCurrentUpdateSessionIf(const DesktopUpdateSession *session)
{
    std::shared_ptr<DesktopUpdateSession> previous;
    std::lock_guard guard(currentLock);
    if (currentSession.get() == session)
        previous.swap(currentSession);
}

void QueueUpdateEvent(const std::string &name)
{
    const std::shared_ptr<DesktopUpdateSession> session = CurrentUpdateSession();
    if (!session)
        return;
    {
        std::lock_guard guard(session->lock);
        // Any event but "shutdown" finishes the session, after which OnRunInstaller launches
        // nothing.
        if (name != "shutdown")
            session->finished = true;
        if (name == "native_update_failed" || name == "update_not_found")
            session->checkDone = true;
        session->eventQueue.push_back(name);
    }
    // Posted after the session's lock is released, so the woken thread need not wait for it.
    session->ownerWindow->PostUpdateEventsPending();
}

} // namespace qorb::host
