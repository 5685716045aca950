#pragma once

#include "app/main/qorb_app_entry.h"

#include <QString>

#include <optional>

namespace qorb::host {

// The two entry points of the application library.
struct AppEntryPoints {
    QWidget *(*start)(const QorbAppHostApi *api) = nullptr;
    void (*stop)(QWidget *root) = nullptr;
};

// "<folder of the executable>/data/libapp.so".
QString defaultAppLibraryPath();

// Loads the library (it stays loaded for the life of the process) and resolves
// its entry points; nothing, with the reason in error, when either fails.
std::optional<AppEntryPoints> loadAppLibrary(const QString &path, QString *error);

} // namespace qorb::host
