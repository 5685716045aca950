#include "host/qt/qt_file_opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

namespace qorb::host {

namespace {

// The programs that a desktop association file lists for `types` in its `sections`: the
// values of "type=first.desktop;second.desktop;" lines.
QStringList listedPrograms(const QString &file, const QStringList &sections, const QStringList &types)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList programs;
    bool inSection = false;
    QTextStream text(&in);
    // Bounded: a cache lists a few thousand types.
    for (int lines = 0; lines < 100000 && !text.atEnd(); ++lines) {
        const QString line = text.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inSection = sections.contains(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inSection && equals > 0 && types.contains(line.left(equals).trimmed()))
            programs += line.mid(equals + 1).split(u';', Qt::SkipEmptyParts);
    }
    return programs;
}

} // namespace

QtFileOpener::QtFileOpener(UrlOpener urlOpener) : _openUrl(std::move(urlOpener))
{
    if (!_openUrl)
        _openUrl = [](const QUrl &url) { return HasHandler(url.toLocalFile()) && QDesktopServices::openUrl(url); };
}

bool QtFileOpener::HasHandler(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (!type.isValid())
        return false;
    QStringList types = QStringList{type.name()} + type.aliases() + type.allAncestors();
    types.removeAll(QStringLiteral("application/octet-stream"));
    const QStringList applications = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QStringList programs;
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation) + applications)
        programs += listedPrograms(folder + QStringLiteral("/mimeapps.list"),
                                   {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")}, types);
    for (const QString &folder : applications)
        programs += listedPrograms(folder + QStringLiteral("/mimeinfo.cache"), {QStringLiteral("MIME Cache")}, types);
    // A program counts once its desktop entry is installed ("vendor-app.desktop" may sit in
    // a "vendor" folder as "app.desktop").
    for (const QString &program : programs) {
        for (const QString &folder : applications) {
            if (QFileInfo::exists(folder + u'/' + program)
                || QFileInfo::exists(folder + u'/' + QString(program).replace(u'-', u'/')))
                return true;
        }
    }
    return false;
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
