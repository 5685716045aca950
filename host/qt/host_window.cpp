/*
 * Hosts the application library's root widget in a fixed-size main window and connects its
 * messenger to the preflight, selected-file and update handlers. startApplication passes the
 * library an API table and takes its root widget; the window appears once that widget exists and
 * the first frame has been reported. Closing releases the updater at once and stops the
 * application from the event loop, while the destructor does both directly if they are still due.
 */
#include "host/qt/host_window.h"

#include "host/core/window_scaling.h"
#include "host/qt/first_present_gate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcHostWindow, "qorb.host.window")

namespace qorb::host {

UpdateSettings HostWindow::defaultUpdateSettings()
{
    return {QORB_HOST_UPDATE_FEED_BASE, QORB_HOST_UPDATE_PUBLIC_KEY};
}

HostWindow::HostWindow(AppEntryPoints entry, UpdateSettings updates, QWidget *parent)
    : QMainWindow(parent),
      _entry(entry),
      _messengerApi(exportMessenger(_messenger)),
      _frame(this),
      _prompts(_frame, _monitors, this),
      _preflight(_frame, _monitors, _prompts, _exit),
      _selectedFile(_files),
      _preflightOnGui(_preflight),
      _selectedFileOnGui(_selectedFile)
{
    setObjectName(QStringLiteral("hostWindow"));
    setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    // Caption, system menu, minimise and close; no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Logical pixels: Qt applies the screen's scale to the origin and the client area.
    setFixedSize(kMainWindowSize.width, kMainWindowSize.height);
    move(kMainWindowOrigin.x, kMainWindowOrigin.y);

    _preflightChannel = std::make_unique<BoundChannel>(_messenger, kPreflightChannelName, _preflightOnGui);
    _selectedFileChannel = std::make_unique<BoundChannel>(_messenger, kSelectedFileChannelName, _selectedFileOnGui);

    // The callback tests _updates because the poster exists before the handler is created below
    // and is also held by the platform object given to that handler.
    _updatePoster = std::make_shared<QtWindowPoster>(
        [this] {
            if (_updates)
                _updates->ProcessPendingEvents();
        },
        [this] { close(); });
    UpdatePlatform platform;
    platform.window = _updatePoster;
    platform.installDirectory = []() -> std::optional<std::u16string> {
        const QString folder = QCoreApplication::applicationDirPath();
        if (folder.isEmpty())
            return std::nullopt;
        return folder.toStdU16String();
    };
    _updates = std::make_unique<DesktopUpdateHandler>(_updateFramework, std::move(platform), std::move(updates));
    _updatesOnGui = std::make_unique<GuiThreadChannelHandler>(*_updates);
    _updateChannel = std::make_unique<BoundChannel>(_messenger, kUpdateChannelName, *_updatesOnGui);
}

HostWindow::~HostWindow()
{
    // The updater goes first, while the application can still receive replies. The other two
    // channels stay until the application has stopped, so they still exist during its stop call.
    _releaseUpdates();
    stopApplication();
    _selectedFileChannel.reset();
    _preflightChannel.reset();
}

bool HostWindow::startApplication(const std::vector<std::string> &arguments, const char *flavor)
{
    if (_started || !_entry.start)
        return false;
    _arguments = arguments;
    _argv.clear();
    // The pointers refer to the strings inside _arguments, so that vector must stay unchanged
    // while the library may read argv. Both are members, which keeps them valid after this method
    // returns.
    for (std::string &argument : _arguments)
        _argv.push_back(argument.data());
    // Ends the array as for main(); argc does not count this entry.
    _argv.push_back(nullptr);

    QorbAppHostApi api{};
    api.struct_size = sizeof(QorbAppHostApi);
    api.argc = static_cast<int>(_arguments.size());
    api.argv = _argv.data();
    api.flavor = flavor;
    api.messenger = &_messengerApi;
    api.host_data = this;
    api.first_frame = &HostWindow::_onFirstFrame;

    // Set before the call, so that a nested startApplication is refused while the library is
    // starting.
    _started = true;
    QWidget *root = _entry.start(&api);
    if (!root) {
        _started = false;
        return false;
    }
    _root = root;
    root->setParent(this);
    setCentralWidget(root);
    // Covers a first frame reported during start: _root was still empty then, so that earlier
    // attempt did not show the window.
    _showIfReady();
    return true;
}

void HostWindow::stopApplication()
{
    if (!_started)
        return;
    // Cleared first, so that a second call, such as the destructor's after a close, does not stop
    // the library twice.
    _started = false;
    // Taking the widget out of the window hands its ownership on to the library's stop function;
    // otherwise the window would still delete it as a child.
    QWidget *root = _root ? takeCentralWidget() : nullptr;
    _root = nullptr;
    if (_entry.stop)
        _entry.stop(root);
}

void HostWindow::_releaseUpdates()
{
    // Answers a pending install while the library can still take the reply.
    _updateChannel.reset();
    _updatesOnGui.reset();
    // The poster's callback reads _updates, so it is detached before the handler is destroyed.
    if (_updatePoster)
        _updatePoster->Detach();
    _updates.reset();
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    _releaseUpdates();
    // Later, so that the root view is never deleted inside one of its own calls.
    QMetaObject::invokeMethod(this, &HostWindow::stopApplication, Qt::QueuedConnection);
}

void HostWindow::_onFirstFrame(void *hostData)
{
    // host_data carries the window set in startApplication, since a plain function pointer has no
    // object of its own.
    auto *window = static_cast<HostWindow *>(hostData);
    window->_firstFrame = true;
    window->_showIfReady();
}

void HostWindow::_showIfReady()
{
    // Both the first frame and the root widget are needed, in either order; _shown makes later
    // calls do nothing.
    if (_shown || !_firstFrame || !_root)
        return;
    _shown = true;
    show();
    // Start-up work goes on while the display server draws the first frame.
    (new FirstPresentGate(*this))->arm();
    qCInfo(lcHostWindow) << "Window shown after the first frame";
    Q_EMIT shownAfterFirstFrame();
}

} // namespace qorb::host
