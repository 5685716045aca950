/*
 * Opens an address through a replaceable function held in one static, or through QDesktopServices
 * while that is empty, and throws when opening fails.
 */
#include "ui/widgets/url_launcher.h"

#include <QDesktopServices>

#include <stdexcept>

namespace {
UrlLauncher::Opener &opener()
{
    static UrlLauncher::Opener o;
    return o;
}
} // namespace

// An empty opener brings the system's handler back.
void UrlLauncher::setOpenerForTesting(Opener o)
{
    opener() = std::move(o);
}

QCoro::Task<void> UrlLauncher::launch(QString address)
{
    const QUrl url(address);
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        throw std::runtime_error(("Could not launch " + address).toStdString());
    co_return;
}
