#pragma once

#include "host/core/channel_handler.h"
#include "host/core/preflight_channel_handler.h"
#include "host/core/selected_file_channel_handler.h"
#include "host/core/update/desktop_update_handler.h"
#include "host/qt/app_library.h"
#include "host/qt/declining_update_framework.h"
#include "host/qt/gui_thread_channel_handler.h"
#include "host/qt/qt_app_exit.h"
#include "host/qt/qt_file_opener.h"
#include "host/qt/qt_monitor_source.h"
#include "host/qt/qt_prompt_presenter.h"
#include "host/qt/qt_window_frame_source.h"
#include "host/qt/qt_window_poster.h"
#include "platform/codec/in_process_messenger.h"
#include "platform/codec/messenger_api.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QCloseEvent;

namespace qorb::host {

// The main window "QORB App": a fixed client area of 1280x720 logical pixels
// without maximise, holding the application library's root view. It owns the
// messenger and answers the preflight, selected-file and update channels (the
// update framework here declines every check). The window stays hidden until
// the library reports its first frame.
class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(AppEntryPoints entry, UpdateSettings updates = defaultUpdateSettings(),
                        QWidget *parent = nullptr);
    ~HostWindow() override;

    // Starts the library with the entry-point arguments (UTF-8, program name
    // excluded); false when it returned no root view.
    bool startApplication(const std::vector<std::string> &arguments, const char *flavor);
    // Disposes the root view through the library; does nothing the second time.
    void stopApplication();

    QWidget *applicationRoot() const { return _root; }
    InProcessMessenger &messenger() { return _messenger; }
    bool firstFrameShown() const { return _shown; }

    // The build's feed base and signing key.
    static UpdateSettings defaultUpdateSettings();

Q_SIGNALS:
    // The library drew its first frame and the window is now visible.
    void shownAfterFirstFrame();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    static void _onFirstFrame(void *hostData);
    void _releaseUpdates();
    void _showIfReady();

    AppEntryPoints _entry;
    InProcessMessenger _messenger;
    qorb_messenger_api _messengerApi;

    QtWindowFrameSource _frame;
    QtMonitorSource _monitors;
    QtPromptPresenter _prompts;
    QtAppExit _exit;
    QtFileOpener _files;
    PreflightChannelHandler _preflight;
    SelectedFileChannelHandler _selectedFile;
    GuiThreadChannelHandler _preflightOnGui;
    GuiThreadChannelHandler _selectedFileOnGui;
    std::unique_ptr<BoundChannel> _preflightChannel;
    std::unique_ptr<BoundChannel> _selectedFileChannel;

    DecliningUpdateFramework _updateFramework;
    std::shared_ptr<QtWindowPoster> _updatePoster;
    std::unique_ptr<DesktopUpdateHandler> _updates;
    std::unique_ptr<GuiThreadChannelHandler> _updatesOnGui;
    std::unique_ptr<BoundChannel> _updateChannel;

    std::vector<std::string> _arguments;
    std::vector<char *> _argv;
    QPointer<QWidget> _root;
    bool _started = false;
    bool _firstFrame = false;
    bool _shown = false;
};

} // namespace qorb::host
