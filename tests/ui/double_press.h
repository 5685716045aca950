#pragma once

// A step's button pressed twice in a hurry, the ways people do it: a double click (press,
// release, the double-click press, release), two quick clicks, Enter twice, and a second
// click or Enter that comes once the first has changed the step. The pointer's presses go
// to whatever is under the pointer by then, as the window system sends them; Enter goes to
// the focused widget of the window that has the keyboard.
//   for (const DoublePress way : allDoublePresses) {
//       SCOPED_TRACE(describe(way));
//       pressTwice(next, way, [&] { return wizard->currentStep() != before; });
//   }

#include "wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

enum class DoublePress { doubleClick, twoClicks, secondClickOnceChanged, enterTwice, secondEnterOnceChanged, secondSpaceOnceChanged };

inline constexpr DoublePress allDoublePresses[] = {DoublePress::doubleClick, DoublePress::twoClicks,
                                                   DoublePress::secondClickOnceChanged, DoublePress::enterTwice,
                                                   DoublePress::secondEnterOnceChanged};

inline const char *describe(DoublePress way)
{
    switch (way) {
    case DoublePress::doubleClick:
        return "a double click";
    case DoublePress::twoClicks:
        return "two quick clicks";
    case DoublePress::secondClickOnceChanged:
        return "a second click once the step changed";
    case DoublePress::enterTwice:
        return "Enter twice";
    case DoublePress::secondEnterOnceChanged:
        return "a second Enter once the step changed";
    case DoublePress::secondSpaceOnceChanged:
        return "a second Space once the step changed";
    }
    return "";
}

// `changed` tells when the first press has moved the step on.
inline void pressTwice(QAbstractButton *button, DoublePress way, const std::function<bool()> &changed)
{
    QWidget *window = button->window();
    const QPoint point = button->mapTo(window, button->rect().center());
    const auto under = [window, point] {
        QWidget *widget = window->childAt(point);
        return widget ? widget : window;
    };
    const auto mouse = [&](QEvent::Type type) {
        QWidget *widget = under();
        const QPoint at = widget->mapFrom(window, point);
        if (type == QEvent::MouseButtonPress)
            QTest::mousePress(widget, Qt::LeftButton, {}, at);
        else if (type == QEvent::MouseButtonRelease)
            QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
        else
            QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    };
    // Through the window system, as a keyboard's Enter comes: a window that a dialog shown
    // over it blocks drops the key.
    const auto key = [button](Qt::Key key) {
        QWindow *focused = QGuiApplication::focusWindow();
        QTest::keyClick(focused ? focused : button->window()->windowHandle(), key);
    };
    const Qt::Key pressKey = way == DoublePress::secondSpaceOnceChanged ? Qt::Key_Space : Qt::Key_Return;
    switch (way) {
    case DoublePress::doubleClick:
        mouse(QEvent::MouseButtonPress);
        mouse(QEvent::MouseButtonRelease);
        mouse(QEvent::MouseButtonDblClick);
        mouse(QEvent::MouseButtonRelease);
        break;
    case DoublePress::twoClicks:
    case DoublePress::secondClickOnceChanged:
        mouse(QEvent::MouseButtonPress);
        mouse(QEvent::MouseButtonRelease);
        if (way == DoublePress::secondClickOnceChanged)
            waitUntil(changed);
        mouse(QEvent::MouseButtonPress);
        mouse(QEvent::MouseButtonRelease);
        break;
    case DoublePress::enterTwice:
    case DoublePress::secondEnterOnceChanged:
    case DoublePress::secondSpaceOnceChanged:
        button->setFocus(Qt::TabFocusReason);
        key(pressKey);
        if (way != DoublePress::enterTwice)
            waitUntil(changed);
        key(pressKey);
        break;
    }
}

// The dialog shown over the program's window, if any.
inline QDialog *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("modalDialog") && w->isVisible())
            return static_cast<QDialog *>(w);
    return nullptr;
}

// Presses `button` twice in each way a keyboard does, the final question it brings up staying
// open after the second press; `check` looks at that dialog, which is then left with Esc.
inline void expectQuestionOutlivesADoubleEnter(QAbstractButton *button, const std::function<void(QDialog *)> &check)
{
    for (const DoublePress way : {DoublePress::enterTwice, DoublePress::secondEnterOnceChanged}) {
        SCOPED_TRACE(describe(way));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the step is seen
        pressTwice(button, way, [] { return shownDialog() != nullptr; });
        ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
        QTest::qWait(100); // whatever the second press started
        QDialog *dialog = shownDialog();
        ASSERT_TRUE(dialog) << "the second press answered the question";
        check(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([] { return shownDialog() == nullptr; }));
    }
}
