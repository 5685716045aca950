#pragma once

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QString>

#include <chrono>

enum class WindowsSelectedFileResult { opened, revealed, failed };

// "WindowsSelectedFileResult." followed by the value's name.
QString windowsSelectedFileResultToString(WindowsSelectedFileResult result);

inline constexpr const char *kSelectedFileChannelName = "com.qorb.app/selected_file";
inline constexpr std::chrono::milliseconds kSelectedFileReplyTimeout{30'000};

// Asks the host to open the file with its default program, or else to show it selected in
// its folder. An error reply, a missing handler or an unknown answer give `failed`; an
// answer that is not text (or null) fails the task.
QCoro::Task<WindowsSelectedFileResult> openWindowsSelectedFile(QFileInfo file);
