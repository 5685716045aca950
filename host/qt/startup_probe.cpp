#include "host/qt/startup_probe.h"

#include "host/qt/host_window.h"

#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace qorb::host {
namespace {
void printMarker(const char *name)
{
    std::fprintf(stderr, "qorb-marker: %s\n", name);
    std::fflush(stderr);
}
} // namespace

bool StartupProbe::wanted()
{
    return qEnvironmentVariable("QORB_BENCH_MARKERS") == QLatin1String("1")
           || !qEnvironmentVariableIsEmpty("QORB_SCREENSHOT");
}

StartupProbe::StartupProbe(HostWindow &window)
    : _window(&window),
      _markers(qEnvironmentVariable("QORB_BENCH_MARKERS") == QLatin1String("1")),
      _screenshotFile(qEnvironmentVariable("QORB_SCREENSHOT"))
{
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("QORB_SCREENSHOT_DELAY_MS", &ok);
    if (ok && delay >= 0)
        _screenshotDelayMs = delay;
    _loginPoll.setInterval(10);
    connect(&_loginPoll, &QTimer::timeout, this, &StartupProbe::_pollLoginScreen);
    connect(&window, &HostWindow::shownAfterFirstFrame, this, &StartupProbe::_onShown);
}

void StartupProbe::_onShown()
{
    if (_markers) {
        printMarker("first_frame");
        _loginPoll.start();
    }
    if (!_screenshotFile.isEmpty())
        QTimer::singleShot(_screenshotDelayMs, this, &StartupProbe::_saveScreenshot);
}

void StartupProbe::_pollLoginScreen()
{
    if (!_window) {
        _loginPoll.stop();
        return;
    }
    const auto *login = _window->findChild<QWidget *>(QStringLiteral("loginPage"));
    if (login && login->isVisible()) {
        _loginPoll.stop();
        printMarker("login_screen");
    }
}

void StartupProbe::_saveScreenshot()
{
    if (!_window)
        return;
    // The screen's copy shows what is on display, prompts included; the window's own
    // rendering is the fallback.
    QPixmap shot;
    if (QScreen *screen = _window->screen())
        shot = screen->grabWindow(0);
    if (shot.isNull())
        shot = _window->grab();
    if (!shot.save(_screenshotFile, "PNG"))
        std::fprintf(stderr, "app: cannot save the screenshot to %s\n", qPrintable(_screenshotFile));
}

} // namespace qorb::host
