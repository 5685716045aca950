#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace qorb::host {

class HostWindow;

// Start-up checkpoints for benchmarks and demo checks, off unless asked for:
// - QORB_BENCH_MARKERS=1 prints "qorb-marker: first_frame" when the window is
//   shown and "qorb-marker: login_screen" once the login page is visible, on
//   stderr;
// - QORB_SCREENSHOT=<file.png> saves the window QORB_SCREENSHOT_DELAY_MS
//   (default 3000) ms after it was shown.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    explicit StartupProbe(HostWindow &window);

    static bool wanted();

private:
    void _onShown();
    void _pollLoginScreen();
    void _saveScreenshot();

    QPointer<HostWindow> _window;
    bool _markers = false;
    QString _screenshotFile;
    int _screenshotDelayMs = 3000;
    QTimer _loginPoll;
};

} // namespace qorb::host
