#include "ui/widgets/step_press_gate.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>

namespace {

// The desktop's double-click time, kept to what a double press takes: a time of 0 would let
// the second press through, one of seconds would leave the step's buttons deaf for as long.
constexpr int shortestWait = 250;
constexpr int longestWait = 1000;

} // namespace

bool StepPressGate::take()
{
    if (!isOpen())
        return false;
    _pressed = true;
    return true;
}

void StepPressGate::stepChanged()
{
    if (_pressed)
        _shown.start();
    else
        _shown.invalidate();
    _pressed = false;
}

void StepPressGate::shownByPress()
{
    _pressed = true;
    stepChanged();
}

bool StepPressGate::isOpen() const
{
    const int wait = std::clamp(QGuiApplication::styleHints()->mouseDoubleClickInterval(), shortestWait, longestWait);
    return !_shown.isValid() || _shown.elapsed() >= wait;
}
