/*
 * Checks the width-dependent layout helpers and the loading overlay. The layout tests resize a
 * real widget and compare its geometry or visible parts with tables whose rows sit on both sides
 * of a class boundary. The overlay is reached through static calls, so its state is shared by the
 * tests in this process and each overlay test ends with it hidden.
 */
#include "ui/modals/loading_overlay.h"
#include "ui/responsive/breakpoints.h"
#include "ui/responsive/content_container.h"
#include "ui/responsive/split_panel_layout.h"
#include "ui/screen_shot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace {

TEST(Breakpoints, WidthsFallIntoTheirClass)
{
    // A lower bound belongs to its class: 599.9 is still compact and 600 is medium. NaN compares
    // false with every number, so it needs a defined result, which is compact.
    const struct {
        double width;
        WindowClass expected;
    } cases[] = {
        {0, WindowClass::compact},       {599.9, WindowClass::compact},  {600, WindowClass::medium},
        {839, WindowClass::medium},      {840, WindowClass::expanded},   {1199, WindowClass::expanded},
        {1200, WindowClass::large},      {1599, WindowClass::large},     {1600, WindowClass::extraLarge},
        {std::nan(""), WindowClass::compact},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Breakpoints::of(c.width), c.expected);
    }
}

TEST(ContentContainer, LimitsFollowTheWindowClassUnlessGiven)
{
    // Expected x is half of what the limit leaves free: (1280 - 1100) / 2 = 90. Where the window
    // is too narrow for the limit, the padding decides: 640 - 2 * 24 = 592, which is below the
    // given 600.
    const struct {
        const char *what;
        int windowWidth;
        std::optional<int> maxWidth, padding;
        int expectedX, expectedWidth;
    } cases[] = {
        {"large: 1100 wide, centred", 1280, std::nullopt, std::nullopt, 90, 1100},
        {"expanded: 900 wide", 1000, std::nullopt, std::nullopt, 50, 900},
        {"medium narrower than limit: margins of 24", 620, std::nullopt, std::nullopt, 24, 572},
        {"compact: unchanged", 500, std::nullopt, std::nullopt, 0, 500},
        {"given limits kept in large", 1280, 600, 24, 340, 600},
        {"given limits kept when narrow", 640, 600, 24, 24, 592},
        {"given limits ignored in compact", 500, 600, 24, 0, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto *child = new QLabel(QStringLiteral("content"));
        ContentContainer container(child, c.maxWidth, c.padding);
        container.resize(c.windowWidth, 300);
        container.show();
        EXPECT_EQ(child->geometry().x(), c.expectedX);
        EXPECT_EQ(child->geometry().width(), c.expectedWidth);
    }
}

TEST(SplitPanelLayout, SwitchesAtTheExpandedWidth)
{
    EXPECT_EQ(SplitPanelLayout::shares(0.45), std::make_pair(45, 55));
    // One pixel decides between the two arrangements. The compact view and the split parts must
    // swap visibility together, so that the content is not shown twice.
    for (const auto &[width, split] : {std::pair{839, false}, std::pair{840, true}}) {
        SCOPED_TRACE(width);
        SplitPanelLayout layout(new QLabel("compact"), new QLabel("panel"), new QLabel("content"), 0.45);
        layout.resize(width, 600);
        layout.show();
        EXPECT_EQ(layout.isSplit(), split);
        EXPECT_EQ(layout.compactView()->isVisible(), !split);
        EXPECT_EQ(layout.panel()->isVisible(), split);
    }
}

TEST(LoadingOverlay, ShowsOnceAndOneHideRemovesIt)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    LoadingOverlay::hide(); // without show: nothing happens
    EXPECT_FALSE(LoadingOverlay::isShown());
    LoadingOverlay::show(&window);
    QWidget *first = LoadingOverlay::current();
    // A second show keeps the existing overlay, and shows are not counted: the single hide below
    // ends both.
    LoadingOverlay::show(&window);
    EXPECT_EQ(LoadingOverlay::current(), first);
    EXPECT_EQ(first->geometry(), window.rect());
    EXPECT_EQ(window.findChildren<QWidget *>(QStringLiteral("loadingOverlay")).size(), 1);
    LoadingOverlay::hide();
    EXPECT_FALSE(LoadingOverlay::isShown());
    // The overlay counts as hidden before its widget is gone. No event loop runs here, so the
    // deferred deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<QWidget *>(QStringLiteral("loadingOverlay")).isEmpty());
}

// The backdrop is the window under the veil, blurred: its colours stay where they were.
TEST(LoadingOverlay, ShowsTheWindowBlurredUnderItsVeil)
{
    QWidget window;
    window.resize(1280, 720);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    for (const char *colour : {"#d03030", "#3050d0"}) {
        auto *half = new QLabel(QStringLiteral("Order S00042"), &window);
        half->setAlignment(Qt::AlignCenter);
        half->setStyleSheet(QStringLiteral("background: %1; color: white; font-size: 40px;").arg(colour));
        row->addWidget(half);
    }
    window.show();
    LoadingOverlay::show(&window);
    saveScreenShot(&window, QStringLiteral("loading_overlay"));
    const QImage shown = window.grab().toImage();
    // Each label is 640 wide with its text in the middle, at x = 320 and 960. Both points lie 220
    // from that middle and far from the seam at 640, so neither text nor the other colour blurs
    // into them.
    const QColor left = shown.pixelColor(100, 360), right = shown.pixelColor(1180, 360);
    EXPECT_GT(left.red(), left.blue() + 30) << "the left half's red is not under the veil";
    EXPECT_GT(right.blue(), right.red() + 30) << "the right half's blue is not under the veil";
    // Blurring an even area leaves its red at 0xd0, so a lower value comes from the veil.
    EXPECT_LT(left.red(), 0xd0) << "no veil over the backdrop";
    LoadingOverlay::hide();
}

} // namespace
