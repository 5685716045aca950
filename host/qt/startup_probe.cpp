/*
 * Reports start-up progress from inside Qt's event flow. With markers on, an application-wide
 * event filter watches paint events and prints each checkpoint at most once. With a screenshot
 * file set, the window's first-frame signal starts a timer whose end saves a picture. The window
 * is held through a QPointer, so the filter and the timer both check that it still exists.
 */
#include "host/qt/startup_probe.h"

#include "host/qt/host_window.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace qorb::host {
namespace {
void printMarker(const char *name)
{
    // Flushed at once so that a process reading stderr sees the marker close to the moment it
    // stands for.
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
    // A missing or non-numeric variable leaves ok false and a negative one is refused, so the
    // default of 3000 stays; 0 is accepted.
    const int delay = qEnvironmentVariableIntValue("QORB_SCREENSHOT_DELAY_MS", &ok);
    if (ok && delay >= 0)
        _screenshotDelayMs = delay;
    connect(&window, &HostWindow::shownAfterFirstFrame, this, &StartupProbe::_onShown);
    if (_markers)
        qApp->installEventFilter(this);
}

// Paint events reach widgets only when the window's contents are drawn; those sent while
// the window is hidden (an off-screen grab) do not count.
bool StartupProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType() || !_window || !_window->isVisible())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Prompts and other top-level widgets paint too, but their window() is not the host window.
    if (widget->window() != _window)
        return false;
    if (!_framePainted) {
        _framePainted = true;
        printMarker("first_frame");
    }
    // The painted widget may be a child deep inside a page, so its ancestors are searched for the
    // page's object name.
    for (QWidget *w = widget; w && !(_loginPainted && _homePainted); w = w->parentWidget()) {
        if (!_loginPainted && w->objectName() == QLatin1String("loginPage")) {
            _loginPainted = true;
            printMarker("login_screen");
        } else if (!_homePainted && w->objectName() == QLatin1String("mainAppScaffold")) {
            _homePainted = true;
            printMarker("home_screen");
        }
    }
    // Reaching the home ends the watch, even if no login page was painted.
    if (_homePainted)
        qApp->removeEventFilter(this);
    return false;
}

void StartupProbe::_onShown()
{
    if (!_screenshotFile.isEmpty())
        QTimer::singleShot(_screenshotDelayMs, this, &StartupProbe::_saveScreenshot);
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
