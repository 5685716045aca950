#include "ui/widgets/step_press_gate.h"

#include <QGuiApplication>
#include <QStyleHints>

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
    return !_shown.isValid() || _shown.elapsed() >= QGuiApplication::styleHints()->mouseDoubleClickInterval();
}
