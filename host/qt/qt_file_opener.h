#pragma once

#include "host/core/host_services.h"

#include <QUrl>

#include <functional>

namespace qorb::host {

// Opens files with the desktop's default handler; revealing opens the
// file's folder with the folder's handler (the desktop offers no portable way
// to select the file in it).
class QtFileOpener : public FileOpener {
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    // urlOpener defaults to QDesktopServices::openUrl.
    explicit QtFileOpener(UrlOpener urlOpener = {});

    PathKind ReadPathKind(const std::u16string &path) override;
    bool OpenWithDefaultProgram(const std::u16string &path) override;
    bool RevealInFolder(const std::u16string &path) override;

private:
    UrlOpener _openUrl;
};

} // namespace qorb::host
