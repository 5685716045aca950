/*
 * Asks the storage paths for the upload and photo folders and turns a storage exception into a
 * FolderProblem. The cause is found by walking up from the wanted folder to the nearest entry on
 * disk.
 */
#include "logic/startup/start_folders.h"

#include <QDir>
#include <QFileInfo>

FolderProblem diagnoseFolder(const QString &folder)
{
    FolderProblem problem{folder, FolderProblem::Cause::refused, {}};
    if (folder.isEmpty()) {
        problem.cause = FolderProblem::Cause::unknownPlace;
        return problem;
    }
    QString current = QDir::cleanPath(folder);
    // With "/data/app/uploads" wanted and only "/data" present but not writable, the walk takes
    // three steps and reports notPermitted with "/data" as blocker.
    for (;;) {
        const QFileInfo info(current);
        // exists() follows links, so a dangling link is caught only by isSymLink(); it then counts
        // as a file in the way.
        if (info.exists() || info.isSymLink()) {
            if (!info.isDir()) {
                problem.cause = FolderProblem::Cause::fileInTheWay;
                problem.blocker = current;
            } else if (current != QDir::cleanPath(folder) && (!info.isWritable() || !info.isExecutable())) {
                problem.cause = FolderProblem::Cause::notPermitted;
                problem.blocker = current;
            }
            return problem;
        }
        const QString parent = info.path();
        // A root is its own parent, which ends the walk with the cause still `refused`.
        if (parent == current)
            return problem;
        current = parent;
    }
}

std::variant<QString, FolderProblem> makeUploadFolder(const AppStoragePaths &paths)
{
    try {
        return paths.managedUploadDirectoryNow();
    } catch (const AppStorageException &e) {
        return diagnoseFolder(e.folder());
    }
}

std::optional<FolderProblem> photoFolderProblem(const AppStoragePaths &paths)
{
    try {
        paths.photoDirectoryNow();
        return std::nullopt;
    } catch (const AppStorageException &e) {
        return diagnoseFolder(e.folder());
    }
}
