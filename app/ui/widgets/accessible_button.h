#pragma once

// Buttons as assistive tools see them: named, described and acted on as Qt's own interface
// has them, except that a modal dialog holds their actions as it holds the mouse and the keys.
// A screen reader's "Press" on a button of a window beneath an open dialog does nothing.
// Tool buttons and buttons with a menu keep Qt's interface.
//   AccessibleButton::install(); // once, before assistive tools ask for a button

class QWidget;

namespace AccessibleButton {

void install();
// Whether a modal dialog lies over `w`'s window, so that mouse and keys do not reach it.
bool heldByModal(const QWidget *w);

} // namespace AccessibleButton
