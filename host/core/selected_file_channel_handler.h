#pragma once

#include "host/core/channel_handler.h"
#include "host/core/host_services.h"

namespace qorb::host {

// "com.qorb.app/selected_file": "open" takes the file's full path as a bare
// string and answers "opened", "revealed" or "failed"; never an error.
class SelectedFileChannelHandler : public ChannelHandler {
public:
    explicit SelectedFileChannelHandler(FileOpener &opener);

    void HandleMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) override;

    // "opened", "revealed" or "failed" for the argument of "open".
    const char *OpenSelectedFile(const EncodableValue &argument);

private:
    FileOpener &_opener;
};

} // namespace qorb::host
