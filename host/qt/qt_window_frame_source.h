#pragma once

#include "host/core/host_services.h"

#include <QPointer>
#include <QWidget>

namespace qorb::host {

// The main window's frame as the host core reads it, in physical pixels of
// the window's screen. Qt 6 scales per screen, so the window counts as
// per-monitor aware.
class QtWindowFrameSource : public WindowFrameSource {
public:
    explicit QtWindowFrameSource(QWidget *window = nullptr) : _window(window) {}
    void setWindow(QWidget *window) { _window = window; }

    std::optional<SystemRect> ReadFrameRect() override;
    std::uint32_t WindowDpi() override;
    bool IsPerMonitorDpiAware() override { return true; }
    std::optional<SystemRect> NearestMonitorWorkRect() override;

private:
    QPointer<QWidget> _window;
};

} // namespace qorb::host
