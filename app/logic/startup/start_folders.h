#pragma once

#include "logic/utils/app_storage_paths.h"

#include <QString>

#include <optional>
#include <variant>

// A folder the program could not make, and what stood in its way.
struct FolderProblem {
    enum class Cause {
        fileInTheWay, // `blocker` is a file where the folder or one of its parents belongs
        notPermitted, // `blocker` is the nearest existing folder, which takes no new entries
        unknownPlace, // the user's data folder is not known, so neither is `folder`
        refused,      // the system refused for another reason
    };

    QString folder; // empty with unknownPlace
    Cause cause = Cause::refused;
    QString blocker;

    bool operator==(const FolderProblem &) const = default;
};

// What stands in the way of `folder`, read from the disk after making it failed: the nearest
// of it and its parents that exists decides.
FolderProblem diagnoseFolder(const QString &folder);

// The folder for uploaded files, made; the start cannot go on without it.
std::variant<QString, FolderProblem> makeUploadFolder(const AppStoragePaths &paths = AppStoragePaths());
// Why photos cannot be kept; nothing when their folder is there or could be made.
std::optional<FolderProblem> photoFolderProblem(const AppStoragePaths &paths = AppStoragePaths());
