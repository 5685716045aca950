#include "ui/widgets/step_press_gate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// The desktop's double-click time, kept to what a double press takes: a time of 0 would let
// the second press through, one of seconds would leave the step's buttons deaf for as long.
constexpr int shortestWait = 250;
constexpr int longestWait = 1000;

const QString holdName = QStringLiteral("qorbPressHold");

bool isModifier(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
           || key == Qt::Key_AltGr;
}

// Watches a screen and everything in it while it holds its presses, then goes.
class PressHold : public QObject {
public:
    explicit PressHold(QWidget *screen) : QObject(screen)
    {
        setObjectName(holdName);
        _gate.shownByPress();
        _watch(screen);
        QTimer::singleShot(longestWait, this, [this] { deleteLater(); });
    }

    bool holds() const { return !_working && !_gate.isOpen(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                _watch(child);
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return holds();
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Space too in a text field: the second Space of a double Space on Next is no
            // blank typed into the field the new step focused.
            const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
            // Another key (typing, Tab, an arrow) shows the screen is being used: what follows
            // is meant for it.
            if (!press && event->type() == QEvent::KeyPress && !isModifier(key))
                _working = true;
            return press && holds();
        }
        default:
            return false;
        }
    }

private:
    void _watch(QWidget *w)
    {
        w->installEventFilter(this);
        for (QWidget *child : w->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    StepPressGate _gate;
    bool _working = false;
};

} // namespace

void StepPressGate::holdPresses(QWidget *screen)
{
    if (auto *held = dynamic_cast<PressHold *>(screen->findChild<QObject *>(holdName, Qt::FindDirectChildrenOnly)))
        delete held;
    new PressHold(screen);
}

bool StepPressGate::holdsPresses(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        const auto *held = dynamic_cast<const PressHold *>(w->findChild<QObject *>(holdName, Qt::FindDirectChildrenOnly));
        if (held && held->holds())
            return true;
    }
    return false;
}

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

void StepPressGate::holdStep(QWidget *page) const
{
    if (page && !isOpen())
        holdPresses(page);
}

void StepPressGate::shownByPress()
{
    _pressed = true;
    stepChanged();
}

int StepPressGate::wait()
{
    return std::clamp(QGuiApplication::styleHints()->mouseDoubleClickInterval(), shortestWait, longestWait);
}

bool StepPressGate::isOpen() const
{
    return !_shown.isValid() || _shown.elapsed() >= wait();
}
