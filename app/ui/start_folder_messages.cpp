/*
 * Turns the result of makeUploadFolder() into either a path or a report of why the start cannot go
 * on. On failure folderProblemReason() words the cause once, and that sentence serves the log,
 * standard error and the message box alike. The box comes last because it waits for the user, and
 * the theme is installed just before it.
 */
#include "ui/start_folder_messages.h"

#include "platform/translations.h"
#include "ui/modals/message_view.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcStartFolders, "qorb.ui.start_folders")

namespace {

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QString folderProblemReason(const FolderProblem &problem)
{
    // Filled for every cause, though only the two sentences with {path} use it.
    const QHash<QString, QString> blocker{{QStringLiteral("path"), shownPath(problem.blocker)}};
    switch (problem.cause) {
    case FolderProblem::Cause::fileInTheWay:
        return qorb::tr(QStringLiteral("A file is in the way: {path}"), blocker);
    case FolderProblem::Cause::notPermitted:
        return qorb::tr(QStringLiteral("New folders may not be made in {path}"), blocker);
    case FolderProblem::Cause::unknownPlace:
        return qorb::tr(QStringLiteral("The data folder of this user is not known."));
    case FolderProblem::Cause::refused:
        // There is no default label, so a compiler that checks enum switches can point out a cause
        // added later.
        break;
    }
    return qorb::tr(QStringLiteral("The system refused to make it."));
}

std::optional<QString> makeUploadFolderOrSayWhy()
{
    std::variant<QString, FolderProblem> made = makeUploadFolder();
    if (const QString *folder = std::get_if<QString>(&made))
        return *folder;
    // With two alternatives, ruling out the path leaves the problem; this refers into made, so
    // made must stay unchanged while it is used.
    const FolderProblem &problem = std::get<FolderProblem>(made);
    const QString reason = folderProblemReason(problem);
    // Said on the standard error whatever the log filters, then to the user, who may have
    // started the program from a launcher and sees no terminal.
    qCCritical(lcStartFolders).noquote() << "The managed upload folder is not available:" << problem.folder << reason;
    std::fprintf(stderr, "app: the folder for uploaded files cannot be made: %s: %s\n",
                 qPrintable(shownPath(problem.folder)), qPrintable(reason));
    std::fflush(stderr);
    // With an empty folder the longer sentence would end in a bare colon, so a wording without a
    // path is chosen.
    const QString text = problem.folder.isEmpty()
                             ? qorb::tr(QStringLiteral("The folder for uploaded files cannot be made."))
                             : qorb::tr(QStringLiteral("The folder for uploaded files cannot be made: {folder}"),
                                        {{QStringLiteral("folder"), shownPath(problem.folder)}});
    // No screen has themed the program yet.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        AppTheme::install(*app, AppTheme::FontLoading::now);
    showMessageAndWait(new MessageView(
        qorb::tr(QStringLiteral("The program cannot start")),
        text + QStringLiteral("\n\n") + reason + QStringLiteral("\n\n")
            + qorb::tr(QStringLiteral("The program needs this folder and closes now.")),
        qorb::tr(QStringLiteral("Close"))));
    return std::nullopt;
}
