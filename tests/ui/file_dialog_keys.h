#pragma once

// The program's own file dialog, worked by keyboard: once it comes up, the path goes into its
// name field, which has the focus (pasted: typing would open the field's completion list), and
// Enter chooses the file, as a user does. It answers
// the next dialog only, however long the machine takes to show it, while it lives.
//   FileDialogKeys keys(path);
//   press(selectFile);
//   ASSERT_TRUE(waitUntil([&] { return keys.answered(); }));
// Typed, the path goes in key by key, and Enter goes to the completion list that drops down:
//   FileDialogKeys keys(path, FileDialogKeys::Entry::typed);
// or, from the press on the page to what the page shows once the file is chosen:
//   ASSERT_NO_FATAL_FAILURE(chooseByTypedPath(selectFile, path, [&] { return shownAsChosen(); }));

#include "platform/file_picker.h"
#include "qorb_camera/src/view/live_region.h"
#include "ui/modals/qt_file_picker.h"
#include "ui/widgets/step_press_gate.h"

#include "wait_until.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class FileDialogKeys {
public:
    enum class Entry { pasted, typed };

    explicit FileDialogKeys(QString path, Entry entry = Entry::pasted)
        : _path(std::move(path)), _entry(entry), _picker(std::make_shared<QtFilePicker>())
    {
        QObject::connect(&_poll, &QTimer::timeout, [this] { _try(); });
        _poll.start(20);
    }

    // The path was given and Enter pressed, and the dialog has closed; the window under it is
    // active again, as the window system makes it.
    bool answered()
    {
        if (!_typed || (_dialog && _dialog->isVisible()))
            return false;
        if (_owner && QApplication::activeWindow() != _owner)
            QApplication::setActiveWindow(_owner);
        return true;
    }

    // Typed: whether the completion list showed as Enter was pressed.
    bool completionShown() const { return _completionShown; }
    // The dialog answered has been deleted, as the file picker deletes it.
    bool deleted() const { return _typed && !_dialog; }

private:
    void _try()
    {
        if (_typed)
            return;
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QWidget *field = dialog && dialog->isVisible() ? dialog->focusWidget() : nullptr;
        if (!field)
            return;
        _dialog = dialog;
        _owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        _typed = true;
        _poll.stop();
        auto *name = qobject_cast<QLineEdit *>(field);
        if (name && _entry == Entry::typed) {
            // Typing reaches the field of the active window, as the window system makes it.
            QApplication::setActiveWindow(dialog);
            name->clear();
            // Each key where the keyboard sends it: to the completion list while it shows.
            for (const QChar c : _path) {
                QWidget *popup = QApplication::activePopupWidget();
                QTest::keyClick(popup ? popup : name, c.toLatin1());
            }
            QWidget *list = name->completer() ? name->completer()->popup() : nullptr;
            _completionShown = list && waitUntil([list] { return list->isVisible(); }, 5000);
        } else if (name) {
            name->setText(_path);
        }
        // Enter goes where the keyboard sends it: to the completion list while it shows.
        QWidget *popup = _entry == Entry::typed ? QApplication::activePopupWidget() : nullptr;
        QTest::keyClick(popup ? popup : field, Qt::Key_Return);
    }

    const QString _path;
    const Entry _entry;
    qorb::FilePickerOverride _picker;
    QTimer _poll;
    QPointer<QFileDialog> _dialog;
    QPointer<QWidget> _owner;
    bool _typed = false;
    bool _completionShown = false;
};

// Clicks `button` once its screen has been seen, types `path` key by key into the file dialog
// that comes up and presses Enter on the completion list: the list showed, the dialog goes, and
// the page shows the file chosen (`chosen`), the program living on.
inline void chooseByTypedPath(QWidget *button, const QString &path, const std::function<bool()> &chosen)
{
    ASSERT_TRUE(button);
    FileDialogKeys keys(path, FileDialogKeys::Entry::typed);
    QTest::qWait(StepPressGate::wait()); // the page is seen before it takes a press
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(waitUntil([&] { return keys.answered(); }, 20000));
    EXPECT_TRUE(keys.completionShown()) << "no completion list as the path was typed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.deleted(); }, 5000));
    EXPECT_TRUE(waitUntil(chosen, 15000)) << "the page does not show the file chosen";
}

// The camera component's import under `page` holds the photo chosen, waiting to be confirmed, as
// its status says and its Confirm shows.
inline bool photoWaitsToBeConfirmed(const QWidget *page)
{
    const auto *status = page ? page->findChild<qorb::camera::LiveRegion *>(QStringLiteral("photo-import-status")) : nullptr;
    const auto *confirm = page ? page->findChild<QPushButton *>(QStringLiteral("photo-import-confirm")) : nullptr;
    return status && confirm && status->announcement() == QStringLiteral("Photo ready to confirm.")
           && confirm->isVisible() && confirm->isEnabled();
}
