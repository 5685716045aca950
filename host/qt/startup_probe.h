#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace qorb::host {

class HostWindow;

// Start-up checkpoints for benchmarks and demo checks, off unless asked for:
// - QORB_BENCH_MARKERS=1 prints "qorb-marker: first_frame" at the first paint
//   inside the shown window and "qorb-marker: login_screen" at the first paint of
//   the login page, on stderr, and "qorb-marker: home_screen" at the first paint of
//   the home;
// - QORB_SCREENSHOT=<file.png> saves the window QORB_SCREENSHOT_DELAY_MS
//   (default 3000) ms after it was shown.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    explicit StartupProbe(HostWindow &window);

    static bool wanted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onShown();
    void _saveScreenshot();

    QPointer<HostWindow> _window;
    bool _markers = false;
    bool _framePainted = false;
    bool _loginPainted = false;
    bool _homePainted = false;
    QString _screenshotFile;
    int _screenshotDelayMs = 3000;
};

} // namespace qorb::host
