#pragma once

// A value control in a scrolling form (a drop-down, a spin or date box) takes the mouse wheel
// only while it has the keyboard focus; otherwise the wheel scrolls what holds it, and a
// pointer crossing the control on its way changes nothing.
//   WheelGuard::install(combo);

class QWidget;

namespace WheelGuard {

// Focus by Tab or click only (not by the wheel), and the wheel passed on while unfocused.
void install(QWidget *control);
// Whether `widget` takes the wheel for its value (a combo box or a spin box of any kind).
bool takesWheel(const QWidget *widget);

} // namespace WheelGuard
