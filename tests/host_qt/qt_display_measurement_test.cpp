// The Qt monitor and window sources under the host core's measurement.

#include "host/core/startup_fit.h"
#include "host/qt/qt_monitor_source.h"
#include "host/qt/qt_window_frame_source.h"
#include "host/qt/screen_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace qorb::host {
namespace {

const EncodableValue &at(const EncodableMap &map, const char *key)
{
    return map.at(key);
}

TEST(QtMonitorSource, HandlesReadBackTheirScreen)
{
    QtMonitorSource source;
    const std::vector<MonitorInfo> monitors = source.EnumerateMonitors();
    ASSERT_EQ(monitors.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
    ASSERT_FALSE(monitors.empty());
    for (const MonitorInfo &m : monitors) {
        // The handle has to lead back to the very screen it was made from, since the expected
        // values below are read from that screen.
        QScreen *screen = QtMonitorSource::screenOf(m.handle);
        ASSERT_NE(screen, nullptr);
        const QRect g = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        // Monitor rectangles are in device pixels while Qt reports logical ones: a screen 1280
        // wide at a ratio of 1.5 must read as 1920.
        EXPECT_EQ(m.monitor.right - m.monitor.left, std::lround(g.width() * ratio));
        EXPECT_EQ(m.monitor.bottom - m.monitor.top, std::lround(g.height() * ratio));
        // The work area lies inside the monitor.
        EXPECT_GE(m.work.left, m.monitor.left);
        EXPECT_GE(m.work.top, m.monitor.top);
        EXPECT_LE(m.work.right, m.monitor.right);
        EXPECT_LE(m.work.bottom, m.monitor.bottom);
        const std::optional<SystemRect> reread = source.ReadMonitorRect(m.handle);
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->right, m.monitor.right);
        EXPECT_GT(source.EngineMonitorDpi(m.handle), 0u);
    }
}

TEST(QtMonitorSource, UnknownHandleReadsAsUnavailable)
{
    QtMonitorSource source;
    // The address of a local int gives a non-null handle that belongs to no screen. Using it as a
    // QScreen would be undefined behaviour, so the source has to recognise its handles without
    // following them.
    int notAScreen = 0;
    const auto handle = reinterpret_cast<MonitorHandle>(&notAScreen);
    EXPECT_FALSE(source.ReadMonitorRect(handle));
    EXPECT_FALSE(source.ReadMonitorRect(0));
    // Zero is how the DPI reading reports that it is unavailable; there is no optional here.
    EXPECT_EQ(source.EngineMonitorDpi(handle), 0u);
}

TEST(QtWindowFrameSource, NoWindowMeansNoFrame)
{
    QtWindowFrameSource noWindow;
    EXPECT_FALSE(noWindow.ReadFrameRect());
    EXPECT_EQ(noWindow.WindowDpi(), 0u);
    EXPECT_FALSE(noWindow.NearestMonitorWorkRect());

    QtMonitorSource monitors;
    // A missing frame still produces a full answer: the fit is "unverified", neither "fits" nor
    // "mismatch", and the reason names the reading that failed.
    const EncodableMap answer = MeasureStartupFit(noWindow, monitors);
    EXPECT_EQ(at(answer, "fit"), EncodableValue(std::string("unverified")));
    EXPECT_EQ(at(answer, "reason"), EncodableValue(std::string("frame_unavailable")));

    // A widget that was never shown has no native window yet.
    QWidget hidden;
    QtWindowFrameSource neverShown(&hidden);
    EXPECT_FALSE(neverShown.ReadFrameRect());
}

TEST(QtWindowFrameSource, MeasuresTheShownWindowAgainstItsScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    const double ratio = screen->devicePixelRatio();

    struct Case {
        const char *name;
        QRect geometry;
        const char *fit;
    };
    // The second window is 50 larger than the work area each way and starts 10 inside it. With a
    // work area 1024 wide it spans 10 to 1084 and sticks out by 60.
    const Case cases[] = {
        {"small window inside the work area", QRect(work.topLeft() + QPoint(10, 10), QSize(200, 100)), "fits"},
        {"larger than the screen", QRect(work.topLeft() + QPoint(10, 10), work.size() + QSize(50, 50)), "mismatch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setGeometry(c.geometry);
        window.show();
        // The frame can only be measured once the window is on screen; before that the source
        // reports none.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QtWindowFrameSource frame(&window);
        QtMonitorSource monitors;
        EXPECT_TRUE(frame.IsPerMonitorDpiAware());
        const EncodableMap answer = MeasureStartupFit(frame, monitors);
        EXPECT_EQ(at(answer, "fit"), EncodableValue(std::string(c.fit)));
        // Includes the window manager's decorations, unlike geometry(), so the expected size
        // matches the outer frame that is measured.
        const QRect frameGeometry = window.frameGeometry();
        // The frame size is expected as a 32-bit integer, the work area below as a 64-bit one.
        EXPECT_EQ(at(answer, "framePxW"), EncodableValue(static_cast<std::int32_t>(std::lround(frameGeometry.width() * ratio))));
        EXPECT_EQ(at(answer, "framePxH"), EncodableValue(static_cast<std::int32_t>(std::lround(frameGeometry.height() * ratio))));
        EXPECT_EQ(at(answer, "workPxW"), EncodableValue(static_cast<std::int64_t>(std::lround(work.width() * ratio))));
        char scale[32];
        // The scale travels as text with six decimals: 120 DPI over 96 gives "1.250000".
        std::snprintf(scale, sizeof scale, "%f", screenDpi(*screen) / 96.0);
        EXPECT_EQ(at(answer, "systemScale"), EncodableValue(std::string(scale)));
    }
}

} // namespace
} // namespace qorb::host
