#include "ui/modals/qt_file_picker.h"

#include "ui/demo_language.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Answers the next modal file dialog that comes up by choosing `file`, or cancels it when
// `file` is empty. It keeps trying until that dialog has closed, however long the machine
// takes to show it, and stops when it goes out of scope.
class DialogAnswer {
public:
    explicit DialogAnswer(QString file) : _file(std::move(file))
    {
        QObject::connect(&_poll, &QTimer::timeout, [this] { _tryAnswer(); });
        _poll.start(20);
    }

    // The dialog's filters, the texts of its buttons and its picture, once it was answered.
    const QStringList &filters() const { return _filters; }
    const QStringList &buttons() const { return _buttons; }
    const QPixmap &shot() const { return _shot; }
    bool answered() const { return _answered; }

private:
    void _tryAnswer()
    {
        if (_dialog && _dialog->isVisible()) {
            _answer(); // the last answer did not close it
            return;
        }
        if (_dialog) {
            _poll.stop();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        _dialog = dialog;
        _filters = dialog->nameFilters();
        if (auto *box = dialog->findChild<QDialogButtonBox *>())
            for (const QAbstractButton *button : box->buttons())
                _buttons << QString(button->text()).remove(QLatin1Char('&'));
        _shot = dialog->grab();
        _answer();
    }

    void _answer()
    {
        _answered = true;
        if (_file.isEmpty()) {
            _dialog->reject();
            return;
        }
        // The dialog takes a chosen name only while its name field is not being typed in.
        if (QWidget *focused = _dialog->focusWidget())
            focused->clearFocus();
        _dialog->selectFile(_file);
        static_cast<QDialog *>(_dialog.data())->accept();
    }

    const QString _file;
    QTimer _poll;
    QPointer<QFileDialog> _dialog;
    QStringList _filters;
    QStringList _buttons;
    QPixmap _shot;
    bool _answered = false;
};

// Two picks one after the other: each has a dialog of its own to answer, the second shown
// while the first is still on its way out.
TEST(QtFilePicker, ChoosesOneFileThroughTheDialogWithCaseInsensitiveFilter)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("HOLIDAY.JPG"));
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    QtFilePicker picker;
    {
        DialogAnswer choose(photo);
        const QStringList chosen = waitTask(picker.pickFiles({{QStringLiteral("jpg")}, false, {}}), 60000);
        EXPECT_TRUE(choose.answered());
        EXPECT_EQ(chosen, QStringList{photo});
        EXPECT_EQ(choose.filters(), QStringList{QStringLiteral("Supported files (*.jpg *.JPG)")});
    }
    {
        DialogAnswer cancel({});
        EXPECT_TRUE(waitTask(picker.pickFiles({{QStringLiteral("jpg")}, false, {}}), 60000).isEmpty());
        EXPECT_TRUE(cancel.answered()) << "the second dialog closed by itself";
    }
}

// In German the dialog is German: Qt's own buttons and the filter's name.
TEST(QtFilePicker, SpeaksTheProgramsLanguage)
{
    DemoLanguage german{QLocale(QLocale::German, QLocale::Germany)};
    QtFilePicker picker;
    DialogAnswer cancel({});
    EXPECT_TRUE(waitTask(picker.pickFiles({{QStringLiteral("pdf")}, false, {}}), 60000).isEmpty());
    ASSERT_TRUE(cancel.answered());
    EXPECT_EQ(cancel.buttons(), (QStringList{QStringLiteral("Öffnen"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(cancel.filters(), QStringList{QStringLiteral("Unterstützte Dateien (*.pdf *.PDF)")});
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(cancel.shot().save(folder + QStringLiteral("/file_dialog_de_DE.png")));
}

} // namespace
