#pragma once

#include "host/core/channel_handler.h"
#include "host/core/preflight_channel_handler.h"
#include "host/core/selected_file_channel_handler.h"
#include "host/core/update/desktop_update_handler.h"
#include "host/win32/win32_host_services.h"
#include "host/win32/win32_update_framework.h"
#include "host/win32/win32_window.h"
#include "platform/codec/in_process_messenger.h"

#include <memory>

namespace qorb::host {

// The main window of the Windows host: answers the preflight, selected-file
// and update channels on its own messenger and serves the private messages.
// No UI engine is embedded here.
class HostWindow : public Win32Window {
public:
    HostWindow(IUpdateFramework &framework, UpdateSettings settings, MonitorDpi monitorDpi = {});
    ~HostWindow() override;

    InProcessMessenger &messenger() { return _messenger; }
    DesktopUpdateHandler *updateHandler() { return _updates.get(); }

protected:
    LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnDestroy() override;

private:
    IUpdateFramework &_framework;
    UpdateSettings _settings;
    InProcessMessenger _messenger;
    Win32MonitorSource _monitors;
    Win32WindowFrameSource _frame;
    Win32PromptPresenter _prompts;
    Win32AppExit _exit;
    Win32FileOpener _files;
    PreflightChannelHandler _preflight;
    SelectedFileChannelHandler _selectedFile;
    std::unique_ptr<BoundChannel> _preflightChannel;
    std::unique_ptr<BoundChannel> _selectedFileChannel;
    std::unique_ptr<DesktopUpdateHandler> _updates;
    std::unique_ptr<BoundChannel> _updateChannel;
};

} // namespace qorb::host
