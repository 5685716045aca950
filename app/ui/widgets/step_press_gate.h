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
//
// A whole screen (a dialog, a page) that a press has just brought up is held the same way:
// it takes no press, click or Enter, until the wait has passed since it was shown.
//   dialog->open();
//   StepPressGate::holdPresses(dialog);
//
// So is the screen a dialog uncovers as a press closes it: the second click of a double click
// on its closing button, or a second Enter or Space, lands on what lay beneath. Installed once
// with the theme, for every dialog window (modal dialogs, message boxes, the file dialog), for
// a list dropped down that closes as its item is chosen (not by a press beside it) and for the
// overlays marked as dialogs:
//   StepPressGate::install(app);
//   StepPressGate::closesAsDialog(panel); // a panel or drawer over its window's pages
#include <QElapsedTimer>

class QApplication;
class QWidget;

class StepPressGate {
public:
    // Holds the presses meant for `screen` and everything in it, those built later included.
    static void holdPresses(QWidget *screen);
    // Whether `w` lies in a screen that still holds its presses.
    static bool holdsPresses(const QWidget *w);
    // How long a screen is seen before it takes presses, in ms: the double-click time, at
    // least 250 and at most 1000.
    static int wait();
    // Watches dialogs closing by a press; a second call does nothing.
    static void install(QApplication &app);
    // Marks `overlay`, a widget shown over its window's pages, as a dialog: its window holds
    // its presses when it hides right after a press made in it.
    static void closesAsDialog(QWidget *overlay);

    // Whether a press counts now; one that does is remembered as leading to the next change.
    bool take();
    void stepChanged();
    // Holds the presses meant for the new step's `page` while the gate is closed: the second
    // press of a double Enter or click lands on whatever control the new step focused.
    void holdStep(QWidget *page) const;
    // A press elsewhere has just brought up what the gate guards (a screen in place of the
    // one whose button was pressed).
    void shownByPress();
    bool isOpen() const;

private:
    bool _pressed = false;
    QElapsedTimer _shown;
};
