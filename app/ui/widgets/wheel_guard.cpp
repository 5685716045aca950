/*
 * Keeps the mouse wheel from changing a control that lacks the keyboard focus. One event filter,
 * made on first use and shared by the guarded controls, decides for each wheel event whether the
 * control gets it.
 */
#include "ui/widgets/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>

namespace {

class WheelFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return QObject::eventFilter(watched, event);
        auto *widget = qobject_cast<QWidget *>(watched);
        const QWidget *focus = QApplication::focusWidget();
        // The focus may sit in a child, such as the line edit of an editable combo box.
        if (widget && focus && (focus == widget || widget->isAncestorOf(focus)))
            return false;
        // Ignored and not delivered: the event goes on to the parents, up to the scroll area.
        event->ignore();
        return true;
    }
};

QObject *filter()
{
    static QPointer<WheelFilter> instance;
    // The application owns the filter; the QPointer turns null when it is deleted.
    if (!instance)
        instance = new WheelFilter(qApp);
    return instance;
}

} // namespace

namespace WheelGuard {

void install(QWidget *control)
{
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(filter());
}

bool takesWheel(const QWidget *widget)
{
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace WheelGuard
