#include "ui/widgets/step_press_gate.h"

#include "ui/widgets/app_event_filter.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// The desktop's double-click time, kept to what a double press takes: a time of 0 would let
// the second press through, one of seconds would leave the step's buttons deaf for as long.
constexpr int shortestWait = 250;
constexpr int longestWait = 1000;

const QString holdName = QStringLiteral("qorbPressHold");
const char *const dialogProperty = "qorbClosesAsDialog";

bool isModifier(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
           || key == Qt::Key_AltGr;
}

bool isPressKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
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

// Watches where presses go and which dialogs close. A dialog that hides right after a press
// made in it uncovers a screen that the rest of that press (the second click of a double
// click, a second Enter) must not reach: that screen holds its presses as a new one does.
class UncoverWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            _note(widget, mouse->timestamp());
            // A press beside a list that drops down closes it without choosing: it is no
            // press made in it.
            _inside = widget->rect().contains(mouse->position().toPoint());
            break;
        }
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (isPressKey(key->key())) {
                if (!key->isAutoRepeat()) {
                    _note(widget, key->timestamp());
                    _inside = true;
                }
            } else if (!isModifier(key->key())) {
                _pressed = nullptr; // Esc, typing: what closes next was not closed by a press
            }
            break;
        }
        case QEvent::Hide:
            if (!event->spontaneous() && _closesAsDialog(widget) && _pressedIn(widget)
                && (widget->windowType() != Qt::Popup || _inside))
                _holdUncovered(widget);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A press travels from the widget it was meant for up to its parents: the first keeps it.
    void _note(QWidget *widget, quint64 stamp)
    {
        if (!(_pressed && stamp == _stamp && widget->isAncestorOf(_pressed)))
            _follow(widget);
        _stamp = stamp;
        _since.start();
    }

    // A press in a widget that goes, or whose parents go, uncovers nothing: what hides as it
    // is deleted (a completion list going with its file dialog) is no dialog closed by a press,
    // and the windows around it are being taken apart. A parent is deleted before its children
    // (its destroyed() comes first), and a field before the list it pops up, so the press is
    // forgotten before they hide.
    void _follow(QWidget *pressed)
    {
        _pressed = pressed;
        _line.clear();
        for (QWidget *w = pressed; w && std::find(_line.cbegin(), _line.cend(), w) == _line.cend(); w = _owner(w)) {
            _line.push_back(w);
            connect(w, &QObject::destroyed, this, &UncoverWatch::_gone, Qt::UniqueConnection);
        }
    }

    // A list that pops up without a parent (a field's completion list) goes with its field.
    static QWidget *_owner(const QWidget *w)
    {
        if (QWidget *parent = w->parentWidget())
            return parent;
        return w->windowType() == Qt::Popup ? w->focusProxy() : nullptr;
    }

    void _gone(QObject *object)
    {
        if (std::find(_line.cbegin(), _line.cend(), object) != _line.cend()) {
            _pressed = nullptr;
            _line.clear();
        }
    }

    bool _pressedIn(const QWidget *dialog) const
    {
        return _pressed && _since.isValid() && _since.elapsed() < StepPressGate::wait()
               && (_pressed == dialog || dialog->isAncestorOf(_pressed));
    }

    static bool _closesAsDialog(const QWidget *w)
    {
        if (!w->isWindow())
            return w->property(dialogProperty).toBool();
        // A list dropped down (a drop-down's items, a calendar) closes as its item is chosen.
        return w->windowType() == Qt::Dialog || w->windowType() == Qt::Sheet || w->windowType() == Qt::Popup;
    }

    // The window under a dialog window (every other one for a dialog without a parent), or
    // the window an overlay lies in.
    static void _holdUncovered(QWidget *dialog)
    {
        if (!dialog->isWindow()) {
            StepPressGate::holdPresses(dialog->window());
            return;
        }
        if (QWidget *parent = dialog->parentWidget()) {
            StepPressGate::holdPresses(parent->window());
            return;
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != dialog && w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
                StepPressGate::holdPresses(w);
        }
    }

    QPointer<QWidget> _pressed;
    // The pressed widget and its parents, compared with, never read.
    std::vector<const QObject *> _line;
    quint64 _stamp = 0;
    bool _inside = false;
    QElapsedTimer _since;
};

} // namespace

void StepPressGate::install(QApplication &app)
{
    installAppEventFilter<UncoverWatch>(app, QStringLiteral("qorbUncoverWatch"));
}

void StepPressGate::closesAsDialog(QWidget *overlay)
{
    overlay->setProperty(dialogProperty, true);
}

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
