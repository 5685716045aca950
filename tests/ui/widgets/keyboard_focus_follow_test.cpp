// The focus ring on controls that hide, show, move between windows and pages, and go.

#include "ui/focus_drawing.h"
#include "wait_until.h"

#include "ui/navigation/navigator.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Ring widgets anywhere in the application.
int ringCount()
{
    int n = 0;
    for (QWidget *w : QApplication::allWidgets())
        n += w->objectName() == QStringLiteral("qorbFocusRing");
    return n;
}

// The ring shown in `control`'s window around `control`.
bool ringAround(QWidget *control)
{
    QWidget *window = control->window();
    auto *ring = window->findChild<QWidget *>(QStringLiteral("qorbFocusRing"), Qt::FindDirectChildrenOnly);
    const QRect rect(control->mapTo(window, QPoint()), control->size());
    return ring && ring->isVisible() && ring->geometry().contains(rect) && ringSides(control).least() >= 0.9;
}

// A ring shown anywhere in `window`.
bool ringIn(QWidget *window)
{
    auto *ring = window->findChild<QWidget *>(QStringLiteral("qorbFocusRing"), Qt::FindDirectChildrenOnly);
    return ring && ring->isVisible();
}

// A window with two buttons on top and a panel holding two more under them; the first button
// wears the ring, as the keyboard put it there.
struct Form {
    Form()
    {
        AppTheme::install(*qApp);
        window.resize(640, 400);
        first = new QPushButton(QStringLiteral("Upload file"), &window);
        first->setGeometry(20, 20, 200, 40);
        panel = new QWidget(&window);
        panel->setGeometry(20, 100, 400, 200);
        later = new QPushButton(QStringLiteral("scan.pdf"), panel);
        later->setGeometry(20, 20, 200, 40);
        aside = new QPushButton(QStringLiteral("Help"), &window);
        aside->setGeometry(440, 20, 150, 40);
        other = new QPushButton(QStringLiteral("photo.jpg"), panel);
        other->setGeometry(20, 100, 200, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The keyboard in use, whatever the test before left.
        first->clearFocus();
        first->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(waitUntil([&] { return ringAround(first); }, 2000));
    }
    QWidget window;
    QPushButton *first = nullptr;
    QWidget *panel = nullptr;
    QPushButton *later = nullptr;
    QPushButton *aside = nullptr;
    QPushButton *other = nullptr;
};

// After a click, the ring stays away until the keyboard moves focus, whatever the program then
// hides, focuses and shows.
TEST(KeyboardFocusFollows, NoRingAfterAClickWhateverThePanelsDo)
{
    const struct {
        const char *name;
        std::function<void(Form &)> act;
    } cases[] = {
        {"focused while hidden, then shown",
         [](Form &f) {
             QTest::mouseClick(f.aside, Qt::LeftButton);
             f.panel->hide();
             f.later->setFocus(Qt::OtherFocusReason);
             QTest::qWait(30);
             f.panel->show();
         }},
        {"a click while a hidden control had the focus",
         [](Form &f) {
             f.panel->hide();
             f.later->setFocus(Qt::OtherFocusReason);
             QTest::qWait(30);
             QTest::mouseClick(f.aside, Qt::LeftButton);
             f.later->setFocus(Qt::OtherFocusReason);
             QTest::qWait(30);
             f.panel->show();
         }},
        {"the clicked control's panel hides",
         [](Form &f) {
             QTest::mouseClick(f.later, Qt::LeftButton);
             QTest::qWait(30);
             f.panel->hide();
         }},
        {"the clicked control hides",
         [](Form &f) {
             QTest::mouseClick(f.later, Qt::LeftButton);
             QTest::qWait(30);
             f.later->hide();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        c.act(f);
        QTest::qWait(50);
        auto *focus = qobject_cast<QPushButton *>(QApplication::focusWidget());
        EXPECT_FALSE(ringIn(&f.window)) << "ring with the focus on " << (focus ? focus->text().toStdString() : "?");
    }
}

// A click that opens a page, and a click on its back control: the page left hides with the
// clicked control, and the ring stays away.
TEST(KeyboardFocusFollows, NoRingAfterAClickThatOpensOrLeavesAPage)
{
    Form f; // the keyboard was in use before
    Navigator navigator(RouteTable{});
    navigator.resize(640, 400);
    auto *home = new QWidget;
    auto *open = new QPushButton(QStringLiteral("My Orders"), home);
    open->setGeometry(20, 20, 200, 40);
    auto *field = new QLineEdit(home);
    field->setGeometry(20, 100, 200, 40);
    navigator.setHome(home);
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(open->hasFocus());
    auto *page = new QWidget;
    auto *search = new QLineEdit(page);
    search->setGeometry(20, 100, 200, 40);
    navigator.push(page, QStringLiteral("orders"));
    QTest::qWait(50);
    EXPECT_FALSE(ringIn(&navigator)) << "ring after a click opened a page";
    auto *back = navigator.findChild<QPushButton *>(QStringLiteral("navigatorBack"));
    ASSERT_TRUE(back && back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_EQ(navigator.currentPage(), home);
    QTest::qWait(50);
    EXPECT_FALSE(ringIn(&navigator)) << "ring after a click on Back";
}

// A control focused while hidden and shown in the ways the program shows it wears the ring once
// in view, and no ring stays where it no longer is.
TEST(KeyboardFocusFollows, AControlFocusedWhileHiddenWearsTheRingWhereverItShows)
{
    // A page in a stack, switched to.
    {
        AppTheme::install(*qApp);
        QWidget window;
        window.resize(640, 400);
        auto *stack = new QStackedWidget(&window);
        stack->setGeometry(0, 0, 640, 400);
        auto *one = new QWidget;
        auto *a = new QPushButton(QStringLiteral("Back"), one);
        a->setGeometry(20, 20, 200, 40);
        auto *two = new QWidget;
        auto *b = new QLineEdit(QStringLiteral("S00012"), two);
        b->setGeometry(40, 200, 200, 40);
        stack->addWidget(one);
        stack->addWidget(two);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        a->clearFocus(); // the window gave it the focus as it came up
        a->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return ringAround(a); }, 2000));
        b->setFocus(Qt::OtherFocusReason);
        QTest::qWait(30);
        EXPECT_FALSE(ringIn(&window)) << "ring on a page that does not show";
        stack->setCurrentIndex(1);
        EXPECT_TRUE(waitUntil([&] { return ringAround(b); }, 2000)) << "stack switched";
        stack->setCurrentIndex(0);
        EXPECT_TRUE(waitUntil([&] { return ringAround(a); }, 2000)) << "stack switched back";
    }
    // Shown scrolled out of its page's view, then scrolled in.
    {
        AppTheme::install(*qApp);
        QWidget window;
        window.resize(400, 300);
        auto *first = new QPushButton(QStringLiteral("Before"), &window);
        first->setGeometry(10, 10, 100, 30);
        auto *area = new QScrollArea(&window);
        area->setGeometry(0, 60, 400, 240);
        auto *content = new QWidget;
        content->resize(380, 2000);
        auto *box = new QWidget(content);
        box->setGeometry(0, 1000, 380, 60);
        auto *edit = new QLineEdit(QStringLiteral("Order S00012"), box);
        edit->setGeometry(20, 10, 200, 40);
        area->setWidget(content);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return ringAround(first); }, 2000));
        box->hide();
        edit->setFocus(Qt::OtherFocusReason);
        QTest::qWait(30);
        box->show();
        QTest::qWait(50);
        EXPECT_FALSE(ringIn(&window)) << "a ring for a control out of view";
        area->verticalScrollBar()->setValue(900);
        EXPECT_TRUE(waitUntil([&] { return ringAround(edit); }, 2000)) << "scrolled in";
        area->verticalScrollBar()->setValue(0);
        QTest::qWait(50);
        EXPECT_FALSE(ringIn(&window)) << "scrolled out again";
        area->verticalScrollBar()->setValue(900);
        EXPECT_TRUE(waitUntil([&] { return ringAround(edit); }, 2000)) << "scrolled in again";
    }
    // Moved into another window before it shows.
    {
        Form f;
        QWidget second;
        second.resize(640, 400);
        auto *host = new QPushButton(QStringLiteral("Cancel"), &second);
        host->setGeometry(20, 20, 200, 40);
        f.panel->hide();
        f.later->setFocus(Qt::OtherFocusReason);
        QTest::qWait(30);
        f.later->setParent(&second);
        f.later->setGeometry(20, 200, 200, 40);
        second.show();
        QApplication::setActiveWindow(&second);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        f.later->show();
        f.later->setFocus(Qt::OtherFocusReason);
        QTest::qWait(50);
        EXPECT_FALSE(ringIn(&f.window)) << "the first window kept a ring";
        if (QApplication::focusWidget() == f.later) {
            EXPECT_TRUE(waitUntil([&] { return ringAround(f.later); }, 2000)) << "moved into another window";
        }
    }
}

// A ring never outlives its control, nor stays in a window that lost the focus, and there is
// never more than one.
TEST(KeyboardFocusFollows, TheRingGoesWithItsControl)
{
    // Shown with the ring, then hidden: the ring leaves with it.
    {
        Form f;
        f.later->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return ringAround(f.later); }, 2000));
        const QRect was(f.later->mapTo(&f.window, QPoint()), f.later->size());
        f.later->hide();
        QTest::qWait(50);
        auto *ring = f.window.findChild<QWidget *>(QStringLiteral("qorbFocusRing"), Qt::FindDirectChildrenOnly);
        EXPECT_FALSE(ring && ring->isVisible() && ring->geometry().contains(was)) << "ring left around a hidden control";
    }
    // Focused while hidden, then deleted; its panel shows after.
    {
        Form f;
        f.panel->hide();
        f.later->setFocus(Qt::OtherFocusReason);
        QTest::qWait(30);
        delete f.later;
        QTest::qWait(30);
        f.panel->show();
        QTest::qWait(50);
        EXPECT_EQ(ringCount(), 0);
        f.first->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(waitUntil([&] { return ringAround(f.first); }, 2000)) << "the ring came back with Tab";
    }
    // Many cycles of a panel hidden, its control focused, the panel shown.
    {
        Form f;
        int most = 0;
        for (int i = 0; i < 200; ++i) {
            f.panel->hide();
            (i % 2 ? f.later : f.other)->setFocus(Qt::OtherFocusReason);
            QCoreApplication::processEvents();
            f.panel->show();
            QCoreApplication::processEvents();
            most = std::max(most, ringCount());
        }
        EXPECT_LE(most, 1);
        EXPECT_TRUE(waitUntil([&] { return ringAround(f.later); }, 2000));
    }
    // Focus to another window, then back.
    {
        Form f;
        QWidget second;
        second.resize(400, 300);
        auto *edit = new QLineEdit(&second);
        edit->setGeometry(20, 20, 200, 40);
        auto *box = new QWidget(&second);
        box->setGeometry(0, 80, 400, 100);
        auto *hidden = new QLineEdit(box);
        hidden->setGeometry(20, 20, 200, 40);
        second.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        box->hide();
        QApplication::setActiveWindow(&second);
        edit->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(waitUntil([&] { return ringAround(edit); }, 2000));
        EXPECT_FALSE(ringIn(&f.window)) << "ring left on the window that lost the focus";
        EXPECT_EQ(ringCount(), 1);
        hidden->setFocus(Qt::OtherFocusReason);
        QTest::qWait(50);
        EXPECT_FALSE(ringIn(&second) || ringIn(&f.window))
            << "ring while the focus is on a hidden control";
        ASSERT_EQ(QApplication::focusWidget(), hidden);
        QApplication::setActiveWindow(&f.window);
        EXPECT_TRUE(waitUntil([&] { return ringAround(f.first); }, 2000)) << "back in the first window";
        EXPECT_FALSE(ringIn(&second));
    }
}

// A control in a popup wears no ring; its opener wears it again once the popup closes.
TEST(KeyboardFocusFollows, APopupWearsNoRingAndItsOpenerGetsItBack)
{
    Form f;
    auto *combo = new QComboBox(f.panel);
    combo->addItems({QStringLiteral("Torn"), QStringLiteral("Stained")});
    combo->setGeometry(240, 20, 150, 40);
    combo->show();
    combo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return ringAround(combo); }, 2000));
    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(waitUntil([&] { return combo->view()->isVisible(); }));
    QTest::qWait(50);
    EXPECT_EQ(ringCount(), 0) << "a ring while the popup is open";
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !combo->view()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return ringAround(combo); }, 2000)) << "the opener lost its ring";

    // A popup of the program's own, with a field focused before it shows.
    auto popup = std::make_unique<QWidget>(&f.window, Qt::Popup);
    popup->resize(200, 80);
    auto *field = new QLineEdit(popup.get());
    field->setGeometry(10, 10, 180, 40);
    field->setFocus(Qt::OtherFocusReason);
    popup->move(f.window.mapToGlobal(QPoint(20, 300)));
    popup->show();
    QTest::qWait(50);
    EXPECT_FALSE(ringIn(popup.get()));
    EXPECT_EQ(ringCount(), 0);
    popup->close();
    EXPECT_TRUE(waitUntil([&] { return ringAround(combo); }, 2000)) << "the opener lost its ring";
}

// A line edit that, on Tab, hides its own panel and gives the focus on as Tab would (an inline
// editor that closes as it is left).
class ClosingEditor : public QLineEdit {
public:
    ClosingEditor(QWidget *panel, QWidget *next) : QLineEdit(panel), _panel(panel), _next(next) {}

protected:
    bool focusNextPrevChild(bool next) override
    {
        _panel->hide();
        _next->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    QWidget *_panel;
    QWidget *_next;
};

// A real Tab out of a closing editor in the panel, placed between Upload file and Help.
void tabOutOfClosingEditor(Form &f, QWidget *next)
{
    auto *editor = new ClosingEditor(f.panel, next);
    editor->setGeometry(240, 20, 150, 40);
    QWidget::setTabOrder(f.first, editor);
    QWidget::setTabOrder(editor, f.aside);
    editor->show();
    editor->setFocus(Qt::MouseFocusReason);
    QTest::qWait(30);
    QTest::keyClick(editor, Qt::Key_Tab);
}

QString focusName()
{
    QWidget *w = QApplication::focusWidget();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    return w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("nothing");
}

// The keyboard keeps the ring through controls that hide, and a real Tab after a click brings
// it back, whatever hid just before.
TEST(KeyboardFocusFollows, TheKeyboardKeepsTheRingThroughControlsThatHide)
{
    const struct {
        const char *name;
        bool clickFirst; // a click on Help before: the ring is away
        std::function<void(Form &)> act;
    } cases[] = {
        {"Enter on a button that hides its panel", false,
         [](Form &f) {
             QObject::connect(f.later, &QPushButton::clicked, f.panel, &QWidget::hide);
             f.later->setFocus(Qt::TabFocusReason);
             QTest::qWait(30);
             QTest::keyClick(f.later, Qt::Key_Return);
         }},
        {"Enter on a button that hides itself", false,
         [](Form &f) {
             QObject::connect(f.later, &QPushButton::clicked, f.later, &QWidget::hide);
             f.later->setFocus(Qt::TabFocusReason);
             QTest::qWait(30);
             QTest::keyClick(f.later, Qt::Key_Return);
         }},
        {"Tab from a control focused in a hidden panel", true,
         [](Form &f) {
             f.panel->hide();
             f.later->setFocus(Qt::OtherFocusReason);
             QTest::qWait(30);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         }},
        {"Tab after a clicked button hid its panel", true,
         [](Form &f) {
             QObject::connect(f.later, &QPushButton::clicked, f.panel, &QWidget::hide);
             QTest::mouseClick(f.later, Qt::LeftButton);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         }},
        {"Tab right after a hide that moved no focus", true,
         [](Form &f) {
             f.later->setFocus(Qt::OtherFocusReason);
             for (QWidget *w : {static_cast<QWidget *>(f.first), static_cast<QWidget *>(f.aside), static_cast<QWidget *>(f.other)})
                 w->setEnabled(false);
             f.panel->hide();
             for (QWidget *w : {static_cast<QWidget *>(f.first), static_cast<QWidget *>(f.aside), static_cast<QWidget *>(f.other)})
                 w->setEnabled(true);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         }},
        {"Shift+Tab right after a hide that moved no focus", true,
         [](Form &f) {
             f.later->setFocus(Qt::OtherFocusReason);
             f.first->setEnabled(false);
             f.aside->setEnabled(false);
             f.other->setEnabled(false);
             f.panel->hide();
             f.first->setEnabled(true);
             f.aside->setEnabled(true);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
         }},
        // Qt passes the focus on to Help as the panel hides; the editor then gives it there.
        {"Tab leaves an editor that closes its panel and moves on to the next control", true,
         [](Form &f) { tabOutOfClosingEditor(f, f.aside); }},
        {"Tab leaves an editor that closes its panel and moves on elsewhere", true,
         [](Form &f) { tabOutOfClosingEditor(f, f.first); }},
        {"Enter on a button that hides its panel and moves on as Tab would, to where Qt put it", true,
         [](Form &f) {
             QObject::connect(f.later, &QPushButton::clicked, &f.window, [&f] {
                 f.panel->hide();
                 f.aside->setFocus(Qt::TabFocusReason);
             });
             QWidget::setTabOrder(f.later, f.aside);
             f.later->setFocus(Qt::OtherFocusReason);
             QTest::keyClick(f.later, Qt::Key_Return);
         }},
        {"Enter on a page's button that switches the stack", false,
         [](Form &f) {
             auto *stack = new QStackedWidget(&f.window);
             stack->setGeometry(20, 320, 600, 60);
             auto *one = new QPushButton(QStringLiteral("Next"));
             auto *two = new QWidget;
             auto *field = new QLineEdit(two);
             field->setGeometry(0, 0, 200, 40);
             stack->addWidget(one);
             stack->addWidget(two);
             stack->show();
             QObject::connect(one, &QPushButton::clicked, stack, [stack] { stack->setCurrentIndex(1); });
             one->setFocus(Qt::TabFocusReason);
             QTest::qWait(30);
             QTest::keyClick(one, Qt::Key_Return);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        if (c.clickFirst) {
            QTest::mouseClick(f.aside, Qt::LeftButton);
            QTest::qWait(30);
            ASSERT_FALSE(ringIn(&f.window));
        }
        c.act(f);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && focus->isVisible()) << "focus on " << focusName().toStdString();
        EXPECT_TRUE(waitUntil([&] { return ringAround(focus); }, 2000)) << "no ring on " << focusName().toStdString();
    }
}

// A dialog closed from the keyboard gives the window back its focus with the ring.
TEST(KeyboardFocusFollows, ADialogClosedByKeyboardLeavesTheRing)
{
    for (bool clickFirst : {false, true}) {
        SCOPED_TRACE(clickFirst ? "a click in the window before" : "the keyboard in use");
        Form f;
        if (clickFirst)
            QTest::mouseClick(f.first, Qt::LeftButton);
        QDialog dialog(&f.window);
        dialog.resize(300, 200);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        cancel->setGeometry(20, 20, 120, 40);
        auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setGeometry(160, 20, 120, 40);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        cancel->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(cancel, Qt::Key_Tab);
        ASSERT_TRUE(waitUntil([&] { return ringAround(ok); }, 2000));
        QTest::keyClick(ok, Qt::Key_Return);
        ASSERT_FALSE(dialog.isVisible());
        if (QApplication::activeWindow() != &f.window)
            QApplication::setActiveWindow(&f.window);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() && ringAround(QApplication::focusWidget()); }, 2000))
            << "no ring on " << focusName().toStdString();
    }
}

} // namespace
