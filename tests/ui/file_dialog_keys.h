#pragma once

// The program's own file dialog, worked by keyboard: once it comes up, the path is typed into
// its name field, which has the focus, and Enter chooses the file, as a user does. It answers
// the next dialog only, however long the machine takes to show it, while it lives.
//   FileDialogKeys keys(path);
//   press(selectFile);
//   ASSERT_TRUE(waitUntil([&] { return keys.answered(); }));

#include "platform/file_picker.h"
#include "ui/modals/qt_file_picker.h"

#include <QApplication>
#include <QFileDialog>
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

    // The path was typed and Enter pressed, and the dialog has closed.
    bool answered() const { return _typed && (!_dialog || !_dialog->isVisible()); }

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
        _typed = true;
        _poll.stop();
        QTest::keyClicks(field, _path);
        QTest::keyClick(field, Qt::Key_Return);
    }

    const QString _path;
    qorb::FilePickerOverride _picker;
    QTimer _poll;
    QPointer<QFileDialog> _dialog;
    bool _typed = false;
};
