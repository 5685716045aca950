/*
 * Tests openDialog, which puts a view into a modal dialog and hands back a task that completes
 * with a typed answer, or with none. The usual path is to start the task, find the dialog among
 * the top-level widgets, act on it, and then wait for the task. Presses count only after the
 * dialog has been up for the double-click time, so tests that press a button wait first. A
 * process-wide hook can answer in place of a dialog and is cleared after each test. The last test
 * measures real screens and saves pictures of them.
 */
#include "ui/modals/open_dialog.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/pages/returns/wizard/rma_wizard.h"
#include "ui/widgets/fit_label.h"

#include "wait_task.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A view with two answers: "Yes" closes with true, "Later" with a text.
QWidget *questionView()
{
    auto *view = new QWidget;
    view->setWindowTitle(QStringLiteral("Question"));
    auto *layout = new QVBoxLayout(view);
    layout->addWidget(new QLabel(QStringLiteral("Go on?")));
    auto *yes = new QPushButton(QStringLiteral("Yes"), view);
    yes->setObjectName(QStringLiteral("yes"));
    // closeDialog gets the button, not the dialog, so a view can answer without knowing what holds
    // it.
    QObject::connect(yes, &QPushButton::clicked, yes, [yes] { closeDialog(yes, true); });
    auto *later = new QPushButton(QStringLiteral("Later"), view);
    later->setObjectName(QStringLiteral("later"));
    // The text is deliberately no bool: a caller that opened the dialog for a bool must get no
    // value from it.
    QObject::connect(later, &QPushButton::clicked, later, [later] { closeDialog(later, QStringLiteral("later")); });
    layout->addWidget(yes);
    layout->addWidget(later);
    return view;
}

// Takes the first visible dialog, so it is only clear with one open at a time. Null doubles as the
// sign that the dialog has gone.
QDialog *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

class OpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
    }
    // The hook outlives the fixture; left set, it would answer the dialogs of the next test.
    void TearDown() override { DialogTestHook::clear(); }
    std::unique_ptr<QWidget> window;
};

TEST_F(OpenDialogTest, CompletesWithTheClosingValueOrNone)
{
    struct Case {
        const char *what;
        bool dismissible;
        std::function<void(QDialog *)> act;
        std::optional<bool> expected;
    };
    const auto escape = [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); };
    // Returns the action to run later. It keeps only the pointer to the name, which is fine for
    // string literals.
    const auto press = [](const char *name) {
        return [name](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>(name), Qt::LeftButton); };
    };
    const Case cases[] = {
        {"button with a value", true, press("yes"), true},
        {"Esc dismisses", true, escape, std::nullopt},
        {"close control dismisses", true, [](QDialog *d) { d->close(); }, std::nullopt},
        {"value of another type", true, press("later"), std::nullopt},
        {"not dismissible: Esc and close do nothing, the button answers", false,
         [escape](QDialog *d) {
             escape(d);
             d->close();
             // Lets a close that was merely queued take effect before the check that the dialog is
             // still there. The fatal assertion below leaves only this lambda; the test itself
             // goes on to wait for the task.
             QCoreApplication::processEvents();
             ASSERT_TRUE(d->isVisible());
             QTest::mouseClick(d->findChild<QPushButton *>("yes"), Qt::LeftButton);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog is already up when the call returns, so it can be looked up without waiting.
        // The task is kept in a variable because its result is collected after the action.
        QCoro::Task<std::optional<bool>> task =
            openDialog<bool>(window.get(), questionView(), {.isDismissible = c.dismissible});
        // No nested event loop: the caller runs on while the dialog is open.
        QDialog *dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Question"));
        EXPECT_TRUE(dialog->isModal());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // seen
        c.act(dialog);
        EXPECT_EQ(waitTask(std::move(task), 5000), c.expected);
        // The next case looks for a visible dialog at once and could otherwise pick up this one
        // while it is closing.
        EXPECT_TRUE(waitUntil([] { return shownDialog() == nullptr; }, 2000));
    }
}

// A dialog comes up where the press that brought it up was: the second half of a double click
// or a double Enter, a press right as it shows, is no answer to it; once it has been seen for
// the double-click time, the same press answers.
TEST_F(OpenDialogTest, APressAsTheDialogComesUpIsNoAnswer)
{
    const auto click = [](QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); };
    const auto doubleClick = [](QPushButton *b) {
        QTest::mouseDClick(b, Qt::LeftButton);
        // A push button emits clicked on release, so without this the second press would never
        // count as an answer.
        QTest::mouseRelease(b, Qt::LeftButton);
    };
    const auto key = [](Qt::Key k) {
        // Space clicks a button when the key is released; keyClick sends both the press and the
        // release.
        return [k](QPushButton *b) {
            b->setFocus(Qt::TabFocusReason);
            QTest::keyClick(b, k);
        };
    };
    const struct {
        const char *what;
        std::function<void(QPushButton *)> press;
    } cases[] = {{"a click", click}, {"a double click's second press", doubleClick}, {"Enter", key(Qt::Key_Return)},
                 {"Space", key(Qt::Key_Space)}};
    window->activateWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QCoro::Task<std::optional<bool>> task = openDialog<bool>(window.get(), questionView());
        QDialog *dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        auto *yes = dialog->findChild<QPushButton *>("yes");
        c.press(yes);
        // Gives a wrongly accepted press time to close the dialog before the check.
        QTest::qWait(50);
        EXPECT_TRUE(dialog->isVisible()) << "answered by a press made as it came up";
        // Comes on top of the 50 ms already spent: with an interval of 400 ms the dialog has been
        // up for at least 450 ms. Repeating the very same press then shows that the first one was
        // ignored for its timing and not because it missed the button.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        c.press(yes);
        EXPECT_EQ(waitTask(std::move(task), 5000), std::optional<bool>(true));
        EXPECT_TRUE(waitUntil([] { return shownDialog() == nullptr; }, 2000));
    }
}

TEST_F(OpenDialogTest, ClosingTheWindowUnderTheDialogGivesNone)
{
    // Not dismissible and with no button pressed, so only the loss of the window can end the task.
    QCoro::Task<std::optional<bool>> task = openDialog<bool>(window.get(), questionView(), {.isDismissible = false});
    ASSERT_NE(shownDialog(), nullptr);
    // Destroys the window that was handed to openDialog while the task is pending. The task must
    // still complete, with no value, and not hang.
    window.reset();
    EXPECT_EQ(waitTask(std::move(task), 5000), std::nullopt);
}

TEST_F(OpenDialogTest, TestHookAnswersWithoutShowingAnything)
{
    QString seenTitle;
    // Starts as the opposite of what is passed below, so false at the end proves that the option
    // reached the hook.
    bool seenDismissible = true;
    DialogTestHook::set([&](QWidget *view, const DialogOptions &options) {
        seenTitle = view->windowTitle();
        seenDismissible = options.isDismissible;
        return DialogAnswer::with(true);
    });
    EXPECT_EQ(waitTask(openDialog<bool>(window.get(), questionView(), {.isDismissible = false}), 5000), true);
    EXPECT_EQ(seenTitle, QStringLiteral("Question"));
    EXPECT_FALSE(seenDismissible);
    EXPECT_EQ(shownDialog(), nullptr);

    // Replaces the first hook, which refers to locals of this test.
    DialogTestHook::set([](QWidget *, const DialogOptions &) { return DialogAnswer::dismiss(); });
    EXPECT_EQ(waitTask(openDialog<bool>(window.get(), questionView()), 5000), std::nullopt);
}

// Real dialogs of the screens, shown over the 1280 x 720 window: each stays inside the window,
// centred on it, and shows its wrapped texts whole.
TEST_F(OpenDialogTest, DialogsStayInsideTheWindowAndShowTheirTextsWhole)
{
    window->resize(1280, 720);
    window->move(10, 10);
    // Lets the new size and position settle before anything is measured against them.
    QTest::qWait(20);
    // The view is a function so that each widget is built only when its case runs. The text names
    // the one label to measure; null means every visible wrapping label.
    struct Case {
        const char *what;
        std::function<QWidget *()> view;
        const char *text;
    };
    const Case cases[] = {
        {"configuration unavailable",
         [] {
             return new WizardAlert(QStringLiteral("Order configuration unavailable"),
                                    QStringLiteral("Unable to determine the order conditions for this product. Please "
                                                   "contact us for assistance."),
                                    {{QStringLiteral("ok"), QStringLiteral("Ok"), true}});
         },
         "wizardAlertText"},
        {"return placed", [] { return new RmaDonePage(nullptr); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget *view = c.view();
        QCoro::Task<std::optional<bool>> task = openDialog<bool>(window.get(), view, {});
        QDialog *dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::qWait(50);
        // Both rectangles are in screen coordinates and leave out window frames, so they can be
        // compared directly.
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QRect shown(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
        EXPECT_TRUE(inside.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                            << shown.height();
        // With the window's content at x = 10 and 1280 wide, its centre is 649. A dialog 400 wide
        // is exactly centred at x = 450, and anything from 446 to 454 passes.
        EXPECT_LE(std::abs(shown.center().x() - inside.center().x()), 4);
        for (QWidget *label : view->findChildren<QWidget *>()) {
            // The static cast is reached only once the qobject_cast before it has confirmed a
            // QLabel.
            const bool wraps = qobject_cast<FitLabel *>(label)
                               || (qobject_cast<QLabel *>(label) && static_cast<QLabel *>(label)->wordWrap());
            if (!wraps || !label->isVisible() || (c.text && label->objectName() != QLatin1String(c.text)))
                continue;
            SCOPED_TRACE(label->objectName().toStdString());
            // The height the text needs at the width the label really got. A label can be tall
            // enough and still be cut off by a parent: if it needs 60 and is 60 high but only 40
            // show, just the second check fails.
            const int needed = label->heightForWidth(label->width());
            EXPECT_GE(label->height(), needed);
            EXPECT_GE(label->visibleRegion().boundingRect().height(), needed) << "the text is clipped";
        }
        const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // The dialog is a window of its own and isn't part of this grab, so it is painted on top
        // below.
        QPixmap image = window->grab();
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 110));
            // Turns the screen position into one inside the image: a dialog at (450, 200) over a
            // window at (10, 10) is drawn at (440, 190).
            painter.drawPixmap(shown.topLeft() - inside.topLeft(), dialog->grab());
        }
        // Spaces become underscores, so "return placed" is saved as dialog_return_placed.png.
        EXPECT_TRUE(image.save(folder + QStringLiteral("/dialog_") + QString::fromLatin1(c.what).replace(u' ', u'_')
                               + QStringLiteral(".png")));
        // Answers through the view itself, which works whatever buttons a screen has and needs no
        // wait for the double-click time.
        closeDialog(view, true);
        EXPECT_EQ(waitTask(std::move(task), 5000), true);
        EXPECT_TRUE(waitUntil([] { return shownDialog() == nullptr; }, 2000));
    }
}

} // namespace
