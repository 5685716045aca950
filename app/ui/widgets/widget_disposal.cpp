#include "ui/widgets/widget_disposal.h"

#include <QLayout>
#include <QWidget>

void disposeWidget(QWidget *widget)
{
    if (!widget)
        return;
    if (QWidget *parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->hide();
    // Its name goes at once, so that nothing looks it up among the screen's live widgets.
    widget->setObjectName(QString());
    widget->deleteLater();
}
