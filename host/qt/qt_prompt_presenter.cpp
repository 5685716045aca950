#include "host/qt/qt_prompt_presenter.h"

#include "host/core/monitor_choice.h"
#include "host/qt/prompt_dialog.h"
#include "host/qt/screen_geometry.h"

#include <QScreen>
#include <QTimer>

namespace qorb::host {

std::optional<int> QtPromptPresenter::ShowPrompt(const std::u16string &title, const std::u16string &body,
                                                 const std::vector<PromptButton> &buttons)
{
    if (buttons.empty())
        return std::nullopt;
    PromptDialog dialog(QString::fromStdU16String(title), QString::fromStdU16String(body), buttons, _owner);
    dialog.adjustSize();
    _place(dialog);
    // Once shown, the frame (title bar and borders) is known: centre again with it.
    QTimer::singleShot(0, &dialog, [this, &dialog] { _place(dialog); });
    // exec() runs a nested event loop, so further channel calls are handled meanwhile.
    dialog.exec();
    return dialog.pressed();
}

void QtPromptPresenter::_place(QWidget &dialog)
{
    std::optional<Rect64> ownerFrame;
    if (const std::optional<SystemRect> frame = _window.ReadFrameRect())
        ownerFrame = Rect64::From(*frame);
    std::optional<Rect64> nearestWork;
    if (const std::optional<SystemRect> work = _window.NearestMonitorWorkRect())
        nearestWork = Rect64::From(*work);
    const std::vector<MonitorRecord> monitors = CollectMonitors(_monitors);
    const std::optional<Rect64> area = PromptPlacementArea(ownerFrame, monitors, nearestWork);
    if (!area)
        return;

    // The area is in physical pixels of one screen; size and position follow that screen's scale.
    QScreen *screen = screenAtDevicePoint(area->left, area->top);
    if (!screen)
        return;
    const ScreenScale scale = scaleOf(*screen);
    const QSize size = dialog.frameGeometry().size();
    const Rect64 window{0, 0, static_cast<std::int64_t>(size.width() * scale.pixelRatio),
                        static_cast<std::int64_t>(size.height() * scale.pixelRatio)};
    const CenteredPosition at = CenterWindowInRect(window, *area);
    dialog.move(toLogicalPoint(at.x, at.y, scale));
}

} // namespace qorb::host
