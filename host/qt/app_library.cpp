#include "host/qt/app_library.h"

#include <QFileInfo>
#include <QLibrary>

namespace qorb::host {

QString defaultAppLibraryPath()
{
    // Read from the process itself, so that it works before the application object exists.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(executable).path() + QStringLiteral("/data/libapp.so");
}

std::optional<AppEntryPoints> loadAppLibrary(const QString &path, QString *error)
{
    // Only this exact file: QLibrary would otherwise try other names in its place.
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("no such file");
        return std::nullopt;
    }
    // Never unloaded: the library's widgets and statics live until the process ends.
    QLibrary library(path);
    if (!library.load()) {
        if (error)
            *error = library.errorString();
        return std::nullopt;
    }
    AppEntryPoints entry;
    entry.start = reinterpret_cast<decltype(entry.start)>(library.resolve("qorb_app_start"));
    entry.stop = reinterpret_cast<decltype(entry.stop)>(library.resolve("qorb_app_stop"));
    if (!entry.start || !entry.stop) {
        if (error)
            *error = QStringLiteral("missing entry point: %1").arg(library.errorString());
        return std::nullopt;
    }
    return entry;
}

} // namespace qorb::host
