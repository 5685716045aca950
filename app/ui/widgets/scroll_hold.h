#pragma once

// Usage:
//   const int at = area->verticalScrollBar()->value();
//   area->setWidget(rebuilt);                 // or any rebuild of the area's content
//   ScrollHold::keep(area, at);              // the list stays where the user left it
//   ScrollHold::keep(area, at, [=] { return view->findChild<QWidget *>(name); });
//
// Holds a scroll area's vertical position across a rebuild of its content. The content's
// height settles over a few layout passes, during which the range shrinks and would clamp
// the position (back to the top). Until the user moves the bar, and for a short while after
// the last change of the range, every range change puts the position back and brings the
// target, when one is given, into view.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QScrollArea;
class QWidget;

class ScrollHold : public QObject {
public:
    using Target = std::function<QWidget *()>;

    // One hold per area: a second call updates it (a target already held is kept when none
    // is given).
    static void keep(QScrollArea *area, int value, Target target = {});

private:
    ScrollHold(QScrollArea *area);
    void _apply();
    void _end();

    QPointer<QScrollArea> _area;
    int _value = 0;
    Target _target;
    QTimer _settled;
};
