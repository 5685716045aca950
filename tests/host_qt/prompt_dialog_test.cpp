/*
 * Opens real modal prompts through the Qt presenter and acts on them from inside. ShowPrompt()
 * blocks until the prompt ends, so a test that expects a dialog first queues a callback with
 * onPrompt() and then calls ShowPrompt(). The prompt's own event loop runs the callback, which
 * inspects the dialog and presses a button, and that button's id comes back as the return value.
 * Two fake window sources give the presenter either no owner frame or one in the middle of the
 * primary screen.
 */
#include "host/qt/prompt_dialog.h"
#include "host/qt/qt_monitor_source.h"
#include "host/qt/qt_prompt_presenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace qorb::host {
namespace {

// A main window that is not there: prompts fall back to the primary screen.
struct NoWindow : WindowFrameSource {
    std::optional<SystemRect> ReadFrameRect() override { return std::nullopt; }
    std::uint32_t WindowDpi() override { return 0; }
    bool IsPerMonitorDpiAware() override { return true; }
    std::optional<SystemRect> NearestMonitorWorkRect() override { return std::nullopt; }
};

// A main window in the middle of the primary screen.
struct CentredWindow : NoWindow {
    std::optional<SystemRect> ReadFrameRect() override
    {
        // Yields a 100 by 100 square around the centre. On an 800 by 600 screen at 0,0 the centre
        // is 399,299 and the frame 349,249 to 449,349. The other readings stay unavailable as in
        // NoWindow, so this frame is the only position the presenter gets.
        const QRect g = QGuiApplication::primaryScreen()->geometry();
        const QPoint c = g.center();
        return SystemRect{c.x() - 50, c.y() - 50, c.x() + 50, c.y() + 50};
    }
};

// Runs `whileOpen` against the prompt once it is on screen; fails the test
// (and presses the first button) when no prompt shows up.
void onPrompt(std::function<void(PromptDialog &)> whileOpen)
{
    // The zero timer fires once an event loop runs, which is the one inside ShowPrompt(). The
    // callback is captured by copy because onPrompt() has returned by then; whatever it refers to
    // must live until ShowPrompt() returns.
    QTimer::singleShot(0, [whileOpen] {
        auto *dialog = qobject_cast<PromptDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal prompt is open";
            return;
        }
        whileOpen(*dialog);
    });
}

// Matches the accessible name, not the visible text; nullptr when no button carries it.
QPushButton *buttonNamed(PromptDialog &dialog, const QString &name)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

std::vector<PromptButton> decisionButtons()
{
    return {{6, u"Continue"}, {7, u"Quit"}};
}

TEST(QtPromptPresenter, OnlyAButtonEndsThePromptAndItsIdIsReturned)
{
    struct Case {
        const char *name;
        std::vector<PromptButton> buttons;
        QString press;
        int expected;
    };
    const Case cases[] = {
        {"yes", decisionButtons(), QStringLiteral("Continue"), 6},
        {"no", decisionButtons(), QStringLiteral("Quit"), 7},
        {"retry", {{1001, u"Try again"}}, QStringLiteral("Try again"), 1001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoWindow window;
        QtMonitorSource monitors;
        QtPromptPresenter presenter(window, monitors);
        bool checked = false;
        onPrompt([&](PromptDialog &dialog) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            dialog.close();
            // Lets the effects of Escape and close() that were only queued take place before the
            // dialog is checked.
            QApplication::processEvents();
            EXPECT_TRUE(dialog.isVisible()) << "Escape or close ended the prompt";
            EXPECT_FALSE(dialog.pressed());
            // The first button is the default one.
            EXPECT_TRUE(dialog.button(c.buttons.front().id)->isDefault());
            QPushButton *button = buttonNamed(dialog, c.press);
            ASSERT_NE(button, nullptr) << "no button with the accessible name " << c.press.toStdString();
            // Without this flag, a ShowPrompt() that returned the right id without the callback
            // having seen a dialog would pass.
            checked = true;
            QTest::mouseClick(button, Qt::LeftButton);
        });
        const std::optional<int> pressed = presenter.ShowPrompt(u"Display check", u"The window does not fit.", c.buttons);
        EXPECT_TRUE(checked);
        EXPECT_EQ(pressed, std::optional<int>(c.expected));
    }
}

TEST(QtPromptPresenter, ShowsTitleAndBodyAsPlainText)
{
    NoWindow window;
    QtMonitorSource monitors;
    QtPromptPresenter presenter(window, monitors);
    onPrompt([](PromptDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Größe <b>prüfen</b>"));
        auto *body = dialog.findChild<QLabel *>(QStringLiteral("promptBody"));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->text(), QStringLiteral("<img src=x> & more"));
        // QLabel's default format guesses rich text from tags, so the plain format is what keeps
        // the tag in the body visible as typed.
        EXPECT_EQ(body->textFormat(), Qt::PlainText);
        dialog.button(1001)->click();
    });
    EXPECT_EQ(presenter.ShowPrompt(u"Größe <b>prüfen</b>", u"<img src=x> & more", {{1001, u"OK"}}),
              std::optional<int>(1001));
}

TEST(QtPromptPresenter, NoButtonsMeansNoPrompt)
{
    NoWindow window;
    QtMonitorSource monitors;
    QtPromptPresenter presenter(window, monitors);
    // A prompt without buttons could never be ended, so the call has to return at once. No
    // callback is queued, as it would stay pending and fire in the event loop of a later test.
    EXPECT_EQ(presenter.ShowPrompt(u"t", u"b", {}), std::nullopt);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtPromptPresenter, CentresOnTheWorkAreaOfTheOwnersMonitor)
{
    CentredWindow window;
    QtMonitorSource monitors;
    QtPromptPresenter presenter(window, monitors);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    onPrompt([&](PromptDialog &dialog) {
        // The final position follows once the frame is known.
        (void)QTest::qWaitFor([&] { return std::abs(dialog.frameGeometry().center().x() - work.center().x()) <= 1; }, 1000);
        const QRect frame = dialog.frameGeometry();
        // One pixel of slack covers the rounding in QRect::center(): a span of 0 to 799 has its
        // centre at 399, not 399.5.
        EXPECT_LE(std::abs(frame.center().x() - work.center().x()), 1) << frame.x() << "," << frame.width();
        EXPECT_LE(std::abs(frame.center().y() - work.center().y()), 1) << frame.y() << "," << frame.height();
        dialog.button(6)->click();
    });
    EXPECT_EQ(presenter.ShowPrompt(u"t", u"b", decisionButtons()), std::optional<int>(6));
}

} // namespace
} // namespace qorb::host
