#pragma once

// The program's own file dialog, worked by keyboard: once it comes up, the path goes into its
// name field, which has the focus (pasted: typing would open the field's completion list), and
// Enter chooses the file, as a user does. It answers
// the next dialog only, however long the machine takes to show it, while it lives.
//   FileDialogKeys keys(path);
//   press(selectFile);
//   ASSERT_TRUE(waitUntil([&] { return keys.answered(); }));

#include "platform/file_picker.h"
#include "ui/modals/qt_file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

class FileDialogKeys {
public:
    explicit FileDialogKeys(QString path) : _path(std::move(path)), _picker(std::make_shared<QtFilePicker>())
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
        if (auto *name = qobject_cast<QLineEdit *>(field))
            name->setText(_path);
        QTest::keyClick(field, Qt::Key_Return);
    }

    const QString _path;
    qorb::FilePickerOverride _picker;
    QTimer _poll;
    QPointer<QFileDialog> _dialog;
    QPointer<QWidget> _owner;
    bool _typed = false;
};
