#include "ui/modals/qt_file_picker.h"

#include "wait_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Answers the next modal file dialog, once it is up, by choosing a file, or cancels it when
// file is empty. A slow machine may take a while to show it.
void answerNextDialog(const QString &file, QStringList *filters)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, file, filters] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        *filters = dialog->nameFilters();
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(file);
        static_cast<QDialog *>(dialog)->accept();
    });
    poll->start();
}

TEST(QtFilePicker, ChoosesOneFileThroughTheDialogWithCaseInsensitiveFilter)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("HOLIDAY.JPG"));
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    QtFilePicker picker;
    QStringList filters;
    answerNextDialog(photo, &filters);
    const QStringList chosen = waitTask(picker.pickFiles({{QStringLiteral("jpg")}, false, {}}), 10000);
    EXPECT_EQ(chosen, QStringList{photo});
    EXPECT_EQ(filters, QStringList{QStringLiteral("Supported files (*.jpg *.JPG)")});

    answerNextDialog({}, &filters);
    EXPECT_TRUE(waitTask(picker.pickFiles({{QStringLiteral("jpg")}, false, {}}), 10000).isEmpty());
}

} // namespace
