#include "ui/modals/qt_file_picker.h"

#include "platform/qt_translations.h"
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

#include <optional>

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

QCoro::Task<Json> noMap(QString, QLocale)
{
    co_return Json::object();
}

// Qt's texts come from the copies the program carries, whatever Qt's own folder holds, and
// speak the language the program's texts are shown in: English when the backend serves no
// map for the user's language.
TEST(QtFilePicker, QtsTextsFollowTheProgramFromItsOwnCopies)
{
    QTemporaryDir elsewhere; // an empty folder where Qt's translations would be
    ASSERT_TRUE(elsewhere.isValid());
    const QString carried = qorb::carriedQtTranslationFolder();
    struct Case {
        const char *name;
        QLocale locale;
        bool served; // the backend serves a map for the language
        QStringList folders;
        QStringList buttons;
        QString filter;
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    const Case cases[] = {
        {"German with Qt's folder elsewhere", german, true, {carried, elsewhere.path()},
         {QStringLiteral("Öffnen"), QStringLiteral("Abbrechen")}, QStringLiteral("Unterstützte Dateien (*.pdf *.PDF)")},
        {"Spanish with Qt's folder elsewhere", spanish, true, {carried, elsewhere.path()},
         {QStringLiteral("Abrir"), QStringLiteral("Cancelar")}, QStringLiteral("Archivos admitidos (*.pdf *.PDF)")},
        {"Spanish without a map", spanish, false, {carried, elsewhere.path()},
         {QStringLiteral("Open"), QStringLiteral("Cancel")}, QStringLiteral("Supported files (*.pdf *.PDF)")},
        {"German without a map, Qt's own folder in place", german, false, {},
         {QStringLiteral("Open"), QStringLiteral("Cancel")}, QStringLiteral("Supported files (*.pdf *.PDF)")},
    };
    auto &layer = qorb::Translations::instance();
    const QStringList defaults = qorb::qtTranslationFolders();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qorb::setQtTranslationFolders(c.folders.isEmpty() ? defaults : c.folders);
        std::optional<DemoLanguage> shown;
        if (c.served) {
            shown.emplace(c.locale);
        } else {
            layer.configure(qorb::supportedLocales(), qorb::fallbackLocale(), {}, noMap);
            waitTask(layer.setLocale(c.locale));
        }
        QtFilePicker picker;
        DialogAnswer cancel({});
        EXPECT_TRUE(waitTask(picker.pickFiles({{QStringLiteral("pdf")}, false, {}}), 60000).isEmpty());
        ASSERT_TRUE(cancel.answered());
        EXPECT_EQ(cancel.buttons(), c.buttons);
        EXPECT_EQ(cancel.filters(), QStringList{c.filter});
        shown.reset();
        layer.configure({}, qorb::fallbackLocale(), {}, {});
        waitTask(layer.setLocale(qorb::fallbackLocale()));
    }
    qorb::setQtTranslationFolders(defaults);
}

} // namespace
