#pragma once

#include "logic/startup/start_folders.h"

#include <QString>

#include <optional>

// What stood in the way of a folder, in the user's words.
QString folderProblemReason(const FolderProblem &problem);

// The folder for uploaded files, made for the start. When it cannot be made the reason is
// written on the standard error and said in a message box naming the folder; nothing is
// returned once the user closed it, and the start ends.
std::optional<QString> makeUploadFolderOrSayWhy();
