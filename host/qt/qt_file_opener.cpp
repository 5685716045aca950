#include "host/qt/qt_file_opener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace qorb::host {

QtFileOpener::QtFileOpener(UrlOpener urlOpener) : _openUrl(std::move(urlOpener))
{
    if (!_openUrl)
        _openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

PathKind QtFileOpener::ReadPathKind(const std::u16string &path)
{
    const QString text = QString::fromStdU16String(path);
    if (text.isEmpty())
        return PathKind::unavailable;
    const QFileInfo info(text);
    if (!info.exists())
        return PathKind::unavailable;
    return info.isDir() ? PathKind::directory : PathKind::file;
}

bool QtFileOpener::OpenWithDefaultProgram(const std::u16string &path)
{
    return _openUrl(QUrl::fromLocalFile(QString::fromStdU16String(path)));
}

bool QtFileOpener::RevealInFolder(const std::u16string &path)
{
    const QFileInfo info(QString::fromStdU16String(path));
    const QString folder = info.absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return _openUrl(QUrl::fromLocalFile(folder));
}

} // namespace qorb::host
