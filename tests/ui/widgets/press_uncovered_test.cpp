// A press that closes a dialog does not reach what the dialog uncovers: the second click of a
// double click, or a second Enter or Space, on the dialog's closing button lands on the page
// beneath, which takes no press until the double-click time has passed.

#include "busy_processors.h"
#include "ui/double_press.h"
#include "wait_until.h"

#include "ui/modals/open_dialog.h"
#include "ui/modals/qt_file_picker.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/step_press_gate.h"
#include "ui/widgets/tooltip_panel.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A window whose page is one link that opens another page ("Related to: RMA0004"), focused
// as a keyboard user left it: whatever a dialog shows over it lies over the link.
struct Page {
    Page()
    {
        AppTheme::install(*qApp);
        window.resize(1280, 720);
        link = new QPushButton(QStringLiteral("Related to: RMA0004"), &window);
        link->setGeometry(window.rect().adjusted(8, 8, -8, -8));
        QObject::connect(link, &QPushButton::clicked, [this] { ++opened; });
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        link->setFocus(Qt::TabFocusReason);
    }
    QWidget window;
    QPushButton *link = nullptr;
    int opened = 0;
};

// A dialog shown over the page: its closing button, and whether it has closed.
struct Shown {
    QPointer<QAbstractButton> close;
    std::function<bool()> closed;
    std::shared_ptr<void> keep; // what runs the dialog
};

bool gone(const QPointer<QWidget> &w)
{
    return !w || !w->isVisible();
}

// The program's modal dialog around a view whose button closes it, at once or once an answer
// comes back from the backend (a tenth of the double-click time later, as on a fast network).
Shown modalDialog(Page &page, bool afterAnAnswer)
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *confirm = new QPushButton(QStringLiteral("Confirm request"), view);
    layout->addWidget(confirm);
    QObject::connect(confirm, &QPushButton::clicked, view, [view, confirm, afterAnAnswer] {
        if (!afterAnAnswer) {
            closeDialog(view, true);
            return;
        }
        confirm->setEnabled(false);
        QTimer::singleShot(StepPressGate::wait() / 10, view, [view] { closeDialog(view, true); });
    });
    auto task = std::make_shared<QCoro::Task<std::optional<QVariant>>>(openDialogValue(&page.window, view));
    EXPECT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
    return {confirm, [] { return shownDialog() == nullptr; }, task};
}

Shown messageBox(Page &page)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Purchase Order Confirmation"),
                                QStringLiteral("Confirm the request?"), QMessageBox::Ok, &page.window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    QPointer<QWidget> shown(box);
    return {box->button(QMessageBox::Ok), [shown] { return gone(shown); }, {}};
}

Shown fileDialog(Page &page, const QString &file)
{
    auto *dialog = new QFileDialog(&page.window, QStringLiteral("Select file"), QFileInfo(file).path());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->selectFile(file);
    dialog->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QAbstractButton *open = dialog->findChild<QDialogButtonBox *>()->buttons().value(0);
    EXPECT_TRUE(waitUntil([open] { return open->isEnabled(); }));
    QPointer<QWidget> shown(dialog);
    return {open, [shown] { return gone(shown); }, {}};
}

// The program's panel over its window (a return's pickup details), closed by its button.
Shown overlayPanel(Page &page)
{
    auto *content = new QWidget;
    content->setMinimumSize(300, 120);
    auto *layout = new QVBoxLayout(content);
    auto *close = new QPushButton(QStringLiteral("Close"), content);
    layout->addWidget(close);
    auto *panel = new TooltipPanel(&page.window, page.link, content, TooltipPanel::Direction::up);
    QObject::connect(close, &QPushButton::clicked, panel, [panel] { panel->close(); });
    panel->open();
    QPointer<QWidget> shown(panel);
    return {close, [shown] { return gone(shown); }, {}};
}

// What the window system sends a press at `global` to: the dialog window there, else the page.
QWidget *under(Page &page, const QPoint &global)
{
    QWidget *top = &page.window;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != top && w->isVisible() && w->isModal() && w->frameGeometry().contains(global))
            top = w;
    }
    QWidget *child = top->childAt(top->mapFromGlobal(global));
    return child ? child : top;
}

void mouse(Page &page, const QPoint &global, QEvent::Type type)
{
    QWidget *w = under(page, global);
    const QPoint at = w->mapFromGlobal(global);
    if (type == QEvent::MouseButtonPress)
        QTest::mousePress(w, Qt::LeftButton, {}, at);
    else if (type == QEvent::MouseButtonRelease)
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    else
        QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

// A key as the keyboard sends it, to the window that has the focus (the page once the dialog
// window is gone).
void key(Page &page, Qt::Key k)
{
    QWindow *focused = QGuiApplication::focusWindow();
    QTest::keyClick(focused && focused->isVisible() ? focused : page.window.windowHandle(), k);
}

enum class Way { doubleClick, enterTwice, spaceTwice };

// The first press closes the dialog; the second comes once it has closed, as fast as people do.
void pressTwice(Page &page, const Shown &shown, Way way)
{
    QAbstractButton *close = shown.close;
    ASSERT_TRUE(close);
    if (way == Way::doubleClick) {
        const QPoint global = close->mapToGlobal(close->rect().center());
        ASSERT_EQ(under(page, global), close) << "the button is where the pointer is";
        mouse(page, global, QEvent::MouseButtonPress);
        mouse(page, global, QEvent::MouseButtonRelease);
        ASSERT_TRUE(waitUntil(shown.closed, 5000));
        mouse(page, global, QEvent::MouseButtonDblClick);
        mouse(page, global, QEvent::MouseButtonRelease);
        return;
    }
    const Qt::Key k = way == Way::enterTwice ? Qt::Key_Return : Qt::Key_Space;
    close->setFocus(Qt::TabFocusReason);
    key(page, k);
    ASSERT_TRUE(waitUntil(shown.closed, 5000));
    key(page, k);
}

TEST(PressUncovered, TheSecondPressOnADialogsClosingButtonLeavesThePageBeneath)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("scan.stl"));
    QFile(file).open(QIODevice::WriteOnly);
    const struct {
        const char *name;
        std::function<Shown(Page &)> show;
    } kinds[] = {
        {"a modal dialog", [](Page &p) { return modalDialog(p, false); }},
        {"a modal dialog closed by the backend's answer", [](Page &p) { return modalDialog(p, true); }},
        {"a message box", [](Page &p) { return messageBox(p); }},
        {"the file dialog", [&file](Page &p) { return fileDialog(p, file); }},
        {"an overlay panel", [](Page &p) { return overlayPanel(p); }},
    };
    const struct {
        const char *name;
        Way way;
    } ways[] = {{"a double click", Way::doubleClick}, {"Enter twice", Way::enterTwice}, {"Space twice", Way::spaceTwice}};
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "every processor busy" : "a quiet machine");
        std::optional<BusyProcessors> load;
        if (busy)
            load.emplace();
        for (const auto &kind : kinds) {
            for (const auto &way : ways) {
                SCOPED_TRACE(std::string(kind.name) + ", " + way.name);
                Page page;
                const Shown shown = kind.show(page);
                QTest::qWait(StepPressGate::wait()); // the dialog is read before it is answered
                pressTwice(page, shown, way.way);
                QTest::qWait(50); // whatever the second press started
                EXPECT_EQ(page.opened, 0) << "the second press opened what lay beneath";
                // Once the double-click time has passed, the page takes presses again.
                QTest::qWait(StepPressGate::wait());
                page.link->setFocus(Qt::TabFocusReason);
                key(page, Qt::Key_Return);
                EXPECT_EQ(page.opened, 1) << "the page still deaf";
            }
        }
    }
}

// A dialog closed without a press (Esc, or the program) leaves the page taking presses at once.
TEST(PressUncovered, APageUncoveredWithoutAPressTakesTheNextPressAtOnce)
{
    Page page;
    const Shown shown = modalDialog(page, false);
    QTest::qWait(StepPressGate::wait());
    key(page, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil(shown.closed, 5000));
    page.link->setFocus(Qt::TabFocusReason);
    key(page, Qt::Key_Return);
    EXPECT_EQ(page.opened, 1);
}

// A drop-down's list over the page closes as its item is clicked: the second click of a double
// click on the item lands on the page beneath.
TEST(PressUncovered, TheSecondClickOnADropDownsItemLeavesThePageBeneath)
{
    Page page;
    auto *combo = new QComboBox(&page.window);
    combo->addItems({QStringLiteral("Repair"), QStringLiteral("Replacement"), QStringLiteral("Refund")});
    combo->setGeometry(40, 40, 300, 32);
    combo->show();
    combo->raise();
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    ASSERT_TRUE(waitUntil([list] { return list->isVisible(); }));
    QTest::qWait(StepPressGate::wait()); // the list is read before an item is chosen
    const QPoint local = list->visualRect(combo->model()->index(2, 0)).center();
    const QPoint global = list->viewport()->mapToGlobal(local);
    ASSERT_TRUE(page.link->rect().contains(page.link->mapFromGlobal(global))) << "the item lies over the link";
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, local);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, local);
    ASSERT_TRUE(waitUntil([list] { return !list->isVisible(); }));
    EXPECT_EQ(combo->currentIndex(), 2);
    mouse(page, global, QEvent::MouseButtonDblClick);
    mouse(page, global, QEvent::MouseButtonRelease);
    QTest::qWait(50);
    EXPECT_EQ(page.opened, 0) << "the second click opened what lay beneath";
    // Once the double-click time has passed, the page takes presses again.
    QTest::qWait(StepPressGate::wait());
    mouse(page, global, QEvent::MouseButtonPress);
    mouse(page, global, QEvent::MouseButtonRelease);
    EXPECT_EQ(page.opened, 1) << "the page still deaf";
}

// A dialog with a field that completes what is typed, and a drop-down.
struct PopupDialog {
    QPointer<QDialog> dialog;
    QPointer<QLineEdit> name;
    QPointer<QComboBox> combo;
};

PopupDialog plainDialog(Page &page)
{
    auto *dialog = new QDialog(&page.window);
    auto *layout = new QVBoxLayout(dialog);
    auto *name = new QLineEdit(dialog);
    name->setCompleter(new QCompleter({QStringLiteral("scan.stl"), QStringLiteral("scan.stl.bak")}, dialog));
    auto *combo = new QComboBox(dialog);
    combo->addItems({QStringLiteral("Repair"), QStringLiteral("Replacement"), QStringLiteral("Refund")});
    layout->addWidget(name);
    layout->addWidget(combo);
    return {dialog, name, combo};
}

// The file dialog as the program's file picker sets it up.
PopupDialog filePickerDialog(Page &page, const QString &folder)
{
    auto *dialog = new QFileDialog(&page.window, QStringLiteral("Select file"), folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    qorb::FilePickRequest request;
    request.extensions = {QStringLiteral("stl")};
    QtFilePicker::configure(*dialog, request);
    return {dialog, dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")),
            dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))};
}

// The name typed key by key, as far as the completion list drops down.
QWidget *completionList(const PopupDialog &d)
{
    d.name->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(d.name, QStringLiteral("scan.stl"));
    QWidget *list = d.name->completer()->popup();
    return waitUntil([list] { return list->isVisible(); }, 5000) ? list : nullptr;
}

QWidget *dropDownList(const PopupDialog &d)
{
    d.combo->showPopup();
    QWidget *list = d.combo->view()->window();
    return waitUntil([list] { return list->isVisible(); }, 5000) ? list : nullptr;
}

// The name field's menu, opened by the keyboard's menu key.
QWidget *contextMenu(const PopupDialog &d)
{
    const QPoint at = d.name->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, d.name->mapToGlobal(at));
    QApplication::sendEvent(d.name, &event);
    waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
    return QApplication::activePopupWidget();
}

// Enter in a popup still open as its dialog closes (the file dialog's completion list, which
// that Enter answers; a drop-down's list or a field's menu, as the program closes the dialog
// on an answer): the popup hides only as the dialog is deleted, once the file picker has its
// answer. The program lives on, and the page beneath takes presses again.
TEST(PressUncovered, APopupThatGoesWithItsDialogLeavesTheProgramAndThePage)
{
    QTemporaryDir folder;
    for (const char *name : {"scan.stl", "scan.stl.bak"})
        QFile(folder.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    const struct {
        const char *name;
        std::function<PopupDialog(Page &)> make;
        bool picksFiles;
    } dialogs[] = {
        {"the file dialog", [&folder](Page &p) { return filePickerDialog(p, folder.path()); }, true},
        {"a dialog", plainDialog, false},
    };
    const struct {
        const char *name;
        std::function<QWidget *(const PopupDialog &)> open;
        bool entersName; // Enter in it enters the name typed
    } popups[] = {
        {"the name's completion list", completionList, true},
        {"a drop-down's list", dropDownList, false},
        {"the name's menu", contextMenu, false},
    };
    for (const auto &kind : dialogs) {
        for (const auto &popup : popups) {
            SCOPED_TRACE(std::string(kind.name) + ", " + popup.name);
            Page page;
            StepPressGate::holdPresses(&page.window); // a wizard's step shown by a press
            const PopupDialog d = kind.make(page);
            QPointer<QDialog> dialog = d.dialog;
            QStringList chosen;
            QObject::connect(dialog, &QDialog::finished, dialog, [&chosen, dialog](int result) {
                if (auto *files = qobject_cast<QFileDialog *>(dialog.data()); files && result == QDialog::Accepted)
                    chosen = files->selectedFiles();
                dialog->deleteLater();
            });
            dialog->open();
            QApplication::setActiveWindow(dialog);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            const QPointer<QWidget> shown = popup.open(d);
            ASSERT_TRUE(shown && shown->isVisible()) << "the popup is not shown";
            QTest::qWait(StepPressGate::wait()); // the popup is read before it is answered
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
            if (kind.picksFiles && popup.entersName)
                EXPECT_EQ(chosen, QStringList{folder.filePath(QStringLiteral("scan.stl"))}) << "Enter chose no file";
            else
                dialog->done(QDialog::Accepted); // the program's answer
            ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog; }, 5000)) << "the dialog is not deleted";
            EXPECT_FALSE(shown);
            QTest::qWait(StepPressGate::wait());
            page.link->setFocus(Qt::TabFocusReason);
            key(page, Qt::Key_Return);
            EXPECT_EQ(page.opened, 1) << "the page beneath still deaf";
        }
    }
}

} // namespace
