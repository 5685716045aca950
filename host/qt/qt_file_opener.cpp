#include "host/qt/qt_file_opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

namespace qorb::host {

namespace {

// The values of `keys` in the `sections` of a desktop file ("[Section]" then "key=value" lines).
QStringList valuesOf(const QString &file, const QStringList &sections, const QStringList &keys)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList values;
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
        if (inSection && equals > 0 && keys.contains(line.left(equals).trimmed()))
            values += line.mid(equals + 1).trimmed();
    }
    return values;
}

// The programs that a desktop association file lists for `types` in its `sections`: the
// values of "type=first.desktop;second.desktop;" lines.
QStringList listedPrograms(const QString &file, const QStringList &sections, const QStringList &types)
{
    QStringList programs;
    for (const QString &value : valuesOf(file, sections, types))
        programs += value.split(u';', Qt::SkipEmptyParts);
    return programs;
}

// A desktop entry's name: "name.desktop", no folder in it.
bool isEntryName(const QString &program)
{
    return program.endsWith(QStringLiteral(".desktop")) && !program.contains(u'/') && !program.startsWith(u'.');
}

// The file of the entry named `program` in `folder`: "vendor-app.desktop" may sit in a
// "vendor" folder as "app.desktop", at any of its dashes. The first found hides the others.
QString installedEntry(const QString &folder, const QString &program)
{
    QStringList names{program};
    for (qsizetype dash = program.indexOf(u'-'); dash > 0; dash = program.indexOf(u'-', dash + 1))
        names << QString(program).replace(dash, 1, u'/');
    for (const QString &name : names) {
        const QFileInfo file(folder + u'/' + name);
        if (file.isFile())
            return file.filePath();
    }
    return {};
}

// Whether a desktop entry says it was deleted ("Hidden=true"), which hides it as if absent;
// one that cannot be read counts as deleted.
bool isHidden(const QString &entry)
{
    return !QFileInfo(entry).isReadable()
           || valuesOf(entry, {QStringLiteral("Desktop Entry")}, {QStringLiteral("Hidden")}).value(0) == QStringLiteral("true");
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
    const QStringList lists = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation) + applications;
    QStringList programs;
    QStringList removed;
    for (const QString &folder : lists) {
        const QString list = folder + QStringLiteral("/mimeapps.list");
        programs += listedPrograms(list, {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")}, types);
        removed += listedPrograms(list, {QStringLiteral("Removed Associations")}, types);
    }
    for (const QString &folder : applications)
        programs += listedPrograms(folder + QStringLiteral("/mimeinfo.cache"), {QStringLiteral("MIME Cache")}, types);
    for (const QString &program : programs) {
        if (removed.contains(program) || !isEntryName(program))
            continue;
        for (const QString &folder : applications) {
            // The first found is the program's entry; a deleted one leaves the next program.
            const QString entry = installedEntry(folder, program);
            if (entry.isEmpty())
                continue;
            if (!isHidden(entry))
                return true;
            break;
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
