#pragma once

#include "host/core/host_services.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace qorb::host {

// Opens files with the desktop's default handler; revealing opens the
// file's folder with the folder's handler (the desktop offers no portable way
// to select the file in it).
class QtFileOpener : public FileOpener {
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    // urlOpener defaults to QDesktopServices::openUrl where the desktop has a handler for the
    // file's type: the desktop's launcher starts, and reports success, whether or not any
    // program is set to open the type.
    explicit QtFileOpener(UrlOpener urlOpener = {});

    // Whether an installed program is associated with the type of the file or folder at
    // `path` (or a type it is a kind of), by the desktop's association lists and caches.
    static bool HasHandler(const QString &path);

    PathKind ReadPathKind(const std::u16string &path) override;
    bool OpenWithDefaultProgram(const std::u16string &path) override;
    bool RevealInFolder(const std::u16string &path) override;

private:
    UrlOpener _openUrl;
};

} // namespace qorb::host
