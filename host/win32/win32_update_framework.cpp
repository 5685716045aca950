/*
 * Connects the core's update interface to WinSparkle's C functions. Most methods forward their
 * arguments directly, while callbacks take a detour: each setter stores the core's function in an
 * atomic slot and registers a fixed trampoline that reads the slot when the framework calls. The
 * slots belong to the file, not to an object, so every Win32UpdateFramework instance shares them
 * and the last callback set wins.
 */
#include "host/win32/win32_update_framework.h"

#include "host/win32/update_framework_api.h"

#include <atomic>

namespace qorb::host {

namespace {

// The core's callbacks, set on the window thread before the framework can
// call them; read on the framework's threads.
std::atomic<RunInstallerCallback> runInstaller{nullptr};
std::atomic<UpdateCallback> onError{nullptr};
std::atomic<UpdateCallback> onFound{nullptr};
std::atomic<UpdateCallback> onCancelled{nullptr};
std::atomic<UpdateCallback> onNotFound{nullptr};
std::atomic<UpdateCallback> onDismissed{nullptr};
std::atomic<UpdateCallback> onShutdown{nullptr};

// The framework's callbacks carry no context, so the slot is a template argument and each event
// gets its own function. The slot is loaded once, so the null check and the call use the same
// value even if another thread changes it in between.
template<std::atomic<UpdateCallback> *slot>
void __cdecl trampoline()
{
    if (UpdateCallback callback = slot->load())
        callback();
}

int __cdecl runInstallerTrampoline(const wchar_t *path)
{
    // The path is reinterpreted rather than converted, which only works while both character types
    // have the same size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    RunInstallerCallback callback = runInstaller.load();
    // With no callback set, the framework receives -1 as the result.
    return callback ? callback(reinterpret_cast<const char16_t *>(path)) : -1;
}

const wchar_t *wide(const std::u16string &text)
{
    return reinterpret_cast<const wchar_t *>(text.c_str());
}

} // namespace

// The framework's result code is passed back unchanged for the caller to judge.
int Win32UpdateFramework::SetEddsaPublicKey(const std::string &base64Key)
{
    return win_sparkle_set_eddsa_public_key(base64Key.c_str());
}

void Win32UpdateFramework::SetAppDetails(const std::u16string &companyName, const std::u16string &appName,
                                         const std::u16string &appVersion)
{
    win_sparkle_set_app_details(wide(companyName), wide(appName), wide(appVersion));
}

void Win32UpdateFramework::SetAppBuildVersion(const std::u16string &buildVersion)
{
    win_sparkle_set_app_build_version(wide(buildVersion));
}

void Win32UpdateFramework::SetRegistryPath(const std::string &path)
{
    win_sparkle_set_registry_path(path.c_str());
}

void Win32UpdateFramework::SetAppcastUrl(const std::string &url)
{
    win_sparkle_set_appcast_url(url.c_str());
}

void Win32UpdateFramework::SetAutomaticCheckForUpdates(int state)
{
    win_sparkle_set_automatic_check_for_updates(state);
}

void Win32UpdateFramework::SetUserRunInstallerCallback(RunInstallerCallback callback)
{
    // The slot is filled before the trampoline is registered, so a call arriving straight after
    // registration already finds the callback. The other setters keep this order.
    runInstaller = callback;
    win_sparkle_set_user_run_installer_callback(&runInstallerTrampoline);
}

void Win32UpdateFramework::SetErrorCallback(UpdateCallback callback)
{
    // Setting null silences the event: the trampoline stays registered but does nothing.
    onError = callback;
    win_sparkle_set_error_callback(&trampoline<&onError>);
}

void Win32UpdateFramework::SetDidFindUpdateCallback(UpdateCallback callback)
{
    onFound = callback;
    win_sparkle_set_did_find_update_callback(&trampoline<&onFound>);
}

void Win32UpdateFramework::SetUpdateCancelledCallback(UpdateCallback callback)
{
    onCancelled = callback;
    win_sparkle_set_update_cancelled_callback(&trampoline<&onCancelled>);
}

void Win32UpdateFramework::SetDidNotFindUpdateCallback(UpdateCallback callback)
{
    onNotFound = callback;
    win_sparkle_set_did_not_find_update_callback(&trampoline<&onNotFound>);
}

void Win32UpdateFramework::SetUpdateDismissedCallback(UpdateCallback callback)
{
    // Each setter must name the same slot in the store and in the template argument, or the event
    // would reach another event's callback.
    onDismissed = callback;
    win_sparkle_set_update_dismissed_callback(&trampoline<&onDismissed>);
}

void Win32UpdateFramework::SetShutdownRequestCallback(UpdateCallback callback)
{
    onShutdown = callback;
    win_sparkle_set_shutdown_request_callback(&trampoline<&onShutdown>);
}

void Win32UpdateFramework::Init()
{
    win_sparkle_init();
}

void Win32UpdateFramework::CheckUpdateWithUi()
{
    win_sparkle_check_update_with_ui();
}

void Win32UpdateFramework::Cleanup()
{
    win_sparkle_cleanup();
}

} // namespace qorb::host
