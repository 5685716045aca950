#include "ui/modals/qt_file_picker.h"

#include "platform/translations.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

void QtFilePicker::configure(QFileDialog &dialog, const qorb::FilePickRequest &request)
{
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    const QString patterns = qorb::filePickerPatterns(request.extensions);
    if (!patterns.isEmpty())
        dialog.setNameFilter(
            qorb::tr(QStringLiteral("Supported files ({patterns})"), {{QStringLiteral("patterns"), patterns}}));
}

namespace {

// The window to be modal over: the active one, unless it is a window already closed, such as
// the previous dialog on its way out, which would take a dialog parented to it along.
QWidget *ownerWindow()
{
    QWidget *owner = QApplication::activeWindow();
    while (owner && !owner->isVisible())
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    return owner;
}

} // namespace

QCoro::Task<QStringList> QtFilePicker::pickFiles(qorb::FilePickRequest request)
{
    QPointer<QFileDialog> dialog = new QFileDialog(ownerWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    configure(*dialog, request);
    const int result = dialog->exec();
    if (!dialog)
        co_return QStringList{};
    const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{};
    dialog->deleteLater();
    co_return chosen;
}
