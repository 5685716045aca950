#pragma once

// Keeps a press meant for one step of a wizard from acting on the step it brings up. The
// second click of a double click, a second Enter or a click queued while the step changed
// reaches the new step's buttons right after the change, before anyone could have seen it:
// after a change that a press led to, the step's actions take presses again once the
// double-click time has passed since the new step was shown. Steps changed without a press
// (from code, by Esc) take presses at once.
//   connect(next, &QPushButton::clicked, this, [this] {
//       if (_gate.take())
//           goOn();
//   });
//   _gate.stepChanged(); // each time another step is shown
#include <QElapsedTimer>

class StepPressGate {
public:
    // Whether a press counts now; one that does is remembered as leading to the next change.
    bool take();
    void stepChanged();
    // A press elsewhere has just brought up what the gate guards (a screen in place of the
    // one whose button was pressed).
    void shownByPress();
    bool isOpen() const;

private:
    bool _pressed = false;
    QElapsedTimer _shown;
};
