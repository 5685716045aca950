/*
 * Puts a scroll bar back at a remembered value while the area's content is laid out again. keep()
 * finds or creates the hold under the area, applies it at once and starts a timer; a range change
 * applies it again and restarts the timer. A timeout or a move by the user leads to _end(), which
 * deletes the hold.
 */
#include "ui/widgets/scroll_hold.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {
// The hold ends this long after the range last changed.
constexpr int kSettleMs = 300;
} // namespace

ScrollHold::ScrollHold(QScrollArea *area) : QObject(area), _area(area)
{
    setObjectName(QStringLiteral("scrollHold"));
    QScrollBar *bar = area->verticalScrollBar();
    _settled.setSingleShot(true);
    _settled.setInterval(kSettleMs);
    connect(&_settled, &QTimer::timeout, this, [this] {
        _apply();
        _end();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        _apply();
        _settled.start();
    });
    // The user's own move ends the hold.
    connect(bar, &QScrollBar::actionTriggered, this, &ScrollHold::_end);
    connect(bar, &QScrollBar::sliderPressed, this, &ScrollHold::_end);
}

void ScrollHold::keep(QScrollArea *area, int value, Target target)
{
    if (!area)
        return;
    auto *hold = area->findChild<ScrollHold *>(QStringLiteral("scrollHold"), Qt::FindDirectChildrenOnly);
    if (!hold)
        hold = new ScrollHold(area);
    hold->_value = value;
    if (target)
        hold->_target = std::move(target);
    hold->_apply();
    hold->_settled.start();
}

void ScrollHold::_end()
{
    // Deletion is deferred, so the name goes first: a keep() called before it happens finds no
    // hold and creates a new one.
    setObjectName(QString());
    _settled.stop();
    if (_area)
        disconnect(_area->verticalScrollBar(), nullptr, this, nullptr);
    deleteLater();
}

void ScrollHold::_apply()
{
    if (!_area)
        return;
    QScrollBar *bar = _area->verticalScrollBar();
    // Only the bar is clamped, _value stays: with 800 wanted and a maximum of 300 the bar waits at
    // 300 and reaches 800 once the range allows. setValue() emits no actionTriggered, so this does
    // not end the hold.
    bar->setValue(std::min(_value, bar->maximum()));
    if (!_target)
        return;
    QWidget *target = _target();
    if (target && target->isVisible() && _area->widget() && _area->widget()->isAncestorOf(target)) {
        _area->ensureWidgetVisible(target, 0, 24);
        // Where the target put the list is the place to hold from now on.
        if (bar->value() != std::min(_value, bar->maximum()))
            _value = bar->value();
    }
}
