/*
 * Wires the update framework to the host. ConfigureUpdater hands over the version, the feed and
 * plain function pointers, which the framework calls later. OnUpdateFound marks the current
 * session's check as done under its lock; the other handlers defined here each queue a named
 * event.
 */
#include "host/core/update/update_framework.h"

#include "host/core/update/desktop_update_session.h"
#include "host/core/update/installer_rules.h"
#include "host/core/update/version_rule.h"

namespace qorb::host {

void ConfigureUpdater(IUpdateFramework &framework, const std::string &flavor, const std::string &feedUrl)
{
    framework.SetAppDetails(kUpdaterCompanyName, kUpdaterAppName, CurrentAppVersion());
    framework.SetAppBuildVersion(BuildVersionText());
    // Each flavor gets a registry key of its own: "prod" gives Software\QORB\prod\WinSparkle.
    framework.SetRegistryPath("Software\\QORB\\" + flavor + "\\WinSparkle");
    framework.SetAppcastUrl(feedUrl);
    framework.SetAutomaticCheckForUpdates(0);
    framework.SetUserRunInstallerCallback(&OnRunInstaller);
    framework.SetErrorCallback(&OnUpdateError);
    framework.SetDidFindUpdateCallback(&OnUpdateFound);
    framework.SetUpdateCancelledCallback(&OnUpdateCancelled);
    framework.SetDidNotFindUpdateCallback(&OnUpdateNotFound);
    framework.SetUpdateDismissedCallback(&OnUpdateDismissed);
    framework.SetShutdownRequestCallback(&OnShutdownRequest);
}

void OnUpdateFound()
{
    const std::shared_ptr<DesktopUpdateSession> session = CurrentUpdateSession();
    // Without a session there is nothing to mark. The shared pointer keeps the session, and with
    // it the mutex, alive until the guard is released.
    if (!session)
        return;
    std::lock_guard guard(session->lock);
    session->checkDone = true;
}

void OnUpdateNotFound()
{
    QueueUpdateEvent("update_not_found");
}

void OnUpdateError()
{
    QueueUpdateEvent("native_update_failed");
}

void OnUpdateCancelled()
{
    QueueUpdateEvent("update_cancelled");
}

void OnUpdateDismissed()
{
    QueueUpdateEvent("dismissed");
}

void OnShutdownRequest()
{
    QueueUpdateEvent("shutdown");
}

} // namespace qorb::host
