#include "ui/widgets/widget_disposal.h"

#include <QPointer>
#include <QWidget>

namespace {

// A parent that is never shown, so retired widgets have no window and no place in the tree.
QWidget *retiredHolder()
{
    static QPointer<QWidget> holder;
    if (!holder) {
        holder = new QWidget;
        holder->setObjectName(QStringLiteral("retiredWidgets"));
    }
    return holder;
}

} // namespace

void disposeWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    // Leaving the parent also takes the widget out of the parent's layouts. Windows of their
    // own (dialogs) keep theirs until deleted.
    if (widget->windowType() == Qt::Widget)
        widget->setParent(retiredHolder());
    widget->deleteLater();
}
