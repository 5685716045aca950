#include "ui/widgets/accessible_scroll_area.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractScrollArea>
#include <QScrollBar>

namespace {

class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea *area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return int(_children().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList children = _children();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(_children().indexOf(static_cast<QWidget *>(child->object())));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!isValid() || !widget()->isVisible())
            return nullptr;
        for (QWidget *child : _children()) {
            if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(child);
        }
        return nullptr;
    }

private:
    // Read afresh on every call: what shows changes between two requests of a reader.
    QWidgetList _children() const
    {
        QWidgetList children;
        auto *area = qobject_cast<QAbstractScrollArea *>(widget());
        if (!area)
            return children;
        if (QWidget *viewport = area->viewport())
            children << viewport;
        // A scroll bar sits in a container of its own; the container is the child.
        for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget())
                children << bar->parentWidget();
        }
        if (QWidget *corner = area->cornerWidget(); corner && corner->isVisible())
            children << corner;
        return children;
    }
};

// Asked once per class of the object's ancestry, most derived first: answering at these two
// names only leaves the interfaces of text fields, item views and the like in place.
QAccessibleInterface *scrollAreaFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(object))
        return new ScrollAreaAccessible(area);
    return nullptr;
}

} // namespace

namespace AccessibleScrollArea {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace AccessibleScrollArea
