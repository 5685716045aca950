/*
 * Opens a file named by the caller in its default program, falls back to showing it in its folder,
 * and reports which of the two worked.
 */
#include "host/core/selected_file_channel_handler.h"

#include "host/core/text_conversion.h"

namespace qorb::host {

SelectedFileChannelHandler::SelectedFileChannelHandler(FileOpener &opener) : _opener(opener) {}

void SelectedFileChannelHandler::HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    if (call.method != "open") {
        result->notImplemented();
        return;
    }
    result->success(OpenSelectedFile(call.arguments));
}

const char *SelectedFileChannelHandler::OpenSelectedFile(const EncodableValue &argument)
{
    const std::string *text = argument.stringIf();
    if (!text)
        return "failed";
    const std::optional<std::u16string> path = Utf16FromUtf8(*text);
    // Interfaces taking NUL-terminated strings would cut the path at an embedded NUL and act on
    // another file.
    if (!path || path->find(u'\0') != std::u16string::npos)
        return "failed";
    // Folders and missing paths stop here, before any program is started.
    if (_opener.ReadPathKind(*path) != PathKind::file)
        return "failed";
    if (_opener.OpenWithDefaultProgram(*path))
        return "opened";
    return _opener.RevealInFolder(*path) ? "revealed" : "failed";
}

} // namespace qorb::host
