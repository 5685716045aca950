#pragma once

#include "host/core/host_services.h"

#include <QPointer>
#include <QWidget>

namespace qorb::host {

// Prompts as modal dialogs owned by the main window, centred on the work area
// of the monitor that holds most of it.
class QtPromptPresenter : public PromptPresenter {
public:
    QtPromptPresenter(WindowFrameSource &window, MonitorSource &monitors, QWidget *owner = nullptr)
        : _window(window), _monitors(monitors), _owner(owner)
    {
    }
    void setOwner(QWidget *owner) { _owner = owner; }

    std::optional<int> ShowPrompt(const std::u16string &title, const std::u16string &body,
                                  const std::vector<PromptButton> &buttons) override;

private:
    void _place(QWidget &dialog);

    WindowFrameSource &_window;
    MonitorSource &_monitors;
    QPointer<QWidget> _owner;
};

} // namespace qorb::host
