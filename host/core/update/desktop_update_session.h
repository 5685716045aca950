#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qorb::host {

class IInstallerLauncher;
class IVersionInfo;

// The main window as the update session reaches it.
class IWindowPoster {
public:
    virtual ~IWindowPoster() = default;
    // Posts kUpdateEventsPendingMessage; callable from any thread. The window
    // thread then runs DesktopUpdateHandler::ProcessPendingEvents.
    virtual void PostUpdateEventsPending() = 0;
    // Posts a close request (WM_CLOSE); window thread only.
    virtual void PostClose() = 0;
};

inline constexpr unsigned kQuitAfterDeclineMessage = 0x8000 + 81;    // WM_APP + 81
inline constexpr unsigned kUpdateEventsPendingMessage = 0x8000 + 82; // WM_APP + 82

// One native update attempt, shared by the channel's handler on the window
// thread and the framework's callbacks on their own threads.
struct DesktopUpdateSession {
    // Written before the session is published; never changed afterwards.
    std::shared_ptr<IWindowPoster> ownerWindow;
    std::u16string expectedVersion;
    std::u16string installDirectory;
    std::shared_ptr<IVersionInfo> versionInfo;
    std::shared_ptr<IInstallerLauncher> launcher;

    std::mutex lock; // guards every field below
    bool finished = false;
    bool launched = false;
    bool checkDone = false;
    std::vector<std::string> eventQueue;
    std::string stage;
    std::uint32_t win32Error = 0;
    bool hasWin32Error = false;
};

// The process-wide current session, guarded by its own lock. Never held
// together with a session's lock.
std::shared_ptr<DesktopUpdateSession> CurrentUpdateSession();
void SetCurrentUpdateSession(std::shared_ptr<DesktopUpdateSession> session);
// Clears the pointer only while it still refers to session.
void ClearCurrentUpdateSessionIf(const DesktopUpdateSession *session);

// Appends the event to the current session and wakes the window thread; an
// event without a current session is dropped. Any thread.
void QueueUpdateEvent(const std::string &name);

} // namespace qorb::host
