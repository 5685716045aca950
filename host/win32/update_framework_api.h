/*
 * Declares the C entry points of the WinSparkle update DLL, so that the host links against it
 * without the library's own header. The functions fall into settings, callback registration and
 * the running of the framework: start, check and clean up. Names, argument types and calling
 * convention form the binary contract with the DLL, and the compiler cannot check them against it.
 */
#pragma once

// The update framework's C functions as the host calls them (our own
// declarations; the import library comes from update_framework.def).

#include <windows.h>

extern "C" {

// Takes no context argument, so a receiver has to find its state in static storage.
typedef void(__cdecl *update_framework_callback)();
// Unlike the plain callback, it hands over the installer's path and returns a result to the
// framework.
typedef int(__cdecl *update_framework_run_installer_callback)(const wchar_t *path);

#ifdef QORB_UPDATE_FRAMEWORK_EXPORTS
// Chosen where the functions are defined and exported; code that calls them leaves the macro
// undefined and gets dllimport.
#define QORB_UPDATE_FRAMEWORK_API __declspec(dllexport)
#else
#define QORB_UPDATE_FRAMEWORK_API __declspec(dllimport)
#endif

QORB_UPDATE_FRAMEWORK_API int __cdecl win_sparkle_set_eddsa_public_key(const char *pubkey);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_app_details(const wchar_t *company_name, const wchar_t *app_name,
                                                                   const wchar_t *app_version);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_app_build_version(const wchar_t *build);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_registry_path(const char *path);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_appcast_url(const char *url);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_automatic_check_for_updates(int state);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_user_run_installer_callback(
    update_framework_run_installer_callback callback);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_error_callback(update_framework_callback callback);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_did_find_update_callback(update_framework_callback callback);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_update_cancelled_callback(update_framework_callback callback);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_did_not_find_update_callback(update_framework_callback callback);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_update_dismissed_callback(update_framework_callback callback);
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_set_shutdown_request_callback(update_framework_callback callback);
// WinSparkle expects its settings and callbacks to be in place before this call.
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_init();
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_check_update_with_ui();
QORB_UPDATE_FRAMEWORK_API void __cdecl win_sparkle_cleanup();
}
