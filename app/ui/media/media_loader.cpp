#include "ui/media/media_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include <mutex>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcMedia, "qorb.ui.media")

namespace qorb::media {

namespace {

constexpr char kModuleFile[] = "libqorb_media.so";

struct LoaderState {
    std::mutex mutex;
    bool tried = false;
    QString folderForTests;
    const MediaFactory *factory = nullptr;
};

LoaderState &state()
{
    static LoaderState s;
    return s;
}

// The file that holds this code: libapp.so, or a program that links the screens itself.
QString ownFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&factory), &info) == 0 || !info.dli_fname)
        return {};
    const QString path = QFile::decodeName(info.dli_fname);
    // A program is named as it was started (possibly relative to another folder): ask the kernel.
    if (!QFileInfo(path).isAbsolute())
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

QStringList candidates(const QString &folderForTests)
{
    if (!folderForTests.isEmpty())
        return {QDir(folderForTests).filePath(QLatin1String(kModuleFile))};
    const QString file = ownFile();
    if (file.isEmpty())
        return {};
    const QDir folder = QFileInfo(file).absoluteDir();
    return {folder.filePath(QLatin1String(kModuleFile)),
            folder.filePath(QStringLiteral("data/") + QLatin1String(kModuleFile))};
}

const MediaFactory *load(const QStringList &paths)
{
    for (const QString &path : paths) {
        // Only this exact file: QLibrary would otherwise try other names in its place.
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: objects it made may live until the process ends.
        QLibrary library(path);
        if (!library.load()) {
            qCWarning(lcMedia).noquote() << "Media module not loaded:" << library.errorString();
            return nullptr;
        }
        const auto entry = reinterpret_cast<Entry>(library.resolve(kEntryName));
        const MediaFactory *factory = entry ? entry(kInterfaceVersion) : nullptr;
        if (!factory)
            qCWarning(lcMedia).noquote() << "Media module" << path << "has no entry of this version";
        return factory;
    }
    qCWarning(lcMedia).noquote() << "Media module not found in" << paths.join(QStringLiteral(", "));
    return nullptr;
}

} // namespace

const MediaFactory *factory()
{
    LoaderState &s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.tried) {
        s.tried = true;
        s.factory = load(candidates(s.folderForTests));
    }
    return s.factory;
}

void setModuleFolderForTests(const QString &folder)
{
    LoaderState &s = state();
    const std::lock_guard lock(s.mutex);
    s.folderForTests = folder;
    s.tried = false;
    s.factory = nullptr;
}

} // namespace qorb::media
