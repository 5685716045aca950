/*
 * Turns a request to open a file into one call on the host's selected-file channel and its reply
 * into a WindowsSelectedFileResult. The reply is sorted in a fixed order: error, missing handler,
 * null, wrong type, then the text itself.
 */
#include "logic/files/windows_selected_file_opener.h"

#include "platform/channels.h"

#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcSelectedFile, "qorb.selected_file")

QString windowsSelectedFileResultToString(WindowsSelectedFileResult result)
{
    switch (result) {
    case WindowsSelectedFileResult::opened: return QStringLiteral("WindowsSelectedFileResult.opened");
    case WindowsSelectedFileResult::revealed: return QStringLiteral("WindowsSelectedFileResult.revealed");
    case WindowsSelectedFileResult::failed: return QStringLiteral("WindowsSelectedFileResult.failed");
    }
    // Reached only by a value outside the three enumerators; the result is then a null string.
    return {};
}

QCoro::Task<WindowsSelectedFileResult> openWindowsSelectedFile(QFileInfo file)
{
    const std::string path = file.filePath().toStdString();
    const qorb::MethodResponse response
        = co_await qorb::invokeHostMethod(kSelectedFileChannelName, "open", qorb::EncodableValue(path),
                                          kSelectedFileReplyTimeout);
    if (response.isError()) {
        qCWarning(lcSelectedFile).noquote() << "Opening the selected file failed:" << qorb::describeResponse(response);
        co_return WindowsSelectedFileResult::failed;
    }
    if (response.isNotImplemented()) {
        qCWarning(lcSelectedFile) << "The host does not open selected files";
        co_return WindowsSelectedFileResult::failed;
    }
    // Null has to be sorted out before the type check below, which would otherwise throw for it.
    if (response.value.isNull())
        co_return WindowsSelectedFileResult::failed;
    // A reply of another type throws into the awaiting caller instead of becoming a result.
    if (!response.value.isString())
        throw std::runtime_error(std::string("Selected-file answer is not text but ") + response.value.kindName());
    const std::string &answer = response.value.asString();
    if (answer == "opened")
        co_return WindowsSelectedFileResult::opened;
    if (answer == "revealed")
        co_return WindowsSelectedFileResult::revealed;
    // Any other text, including the empty one, counts as failed.
    co_return WindowsSelectedFileResult::failed;
}
