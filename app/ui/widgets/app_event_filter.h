#pragma once

// Installs an application-wide event filter of type `Filter` once: a second call finds the
// first by its object name and does nothing.
//   installAppEventFilter<MyFilter>(app, QStringLiteral("qorbMyFilter"));

#include <QApplication>
#include <QString>

template <class Filter>
void installAppEventFilter(QApplication &app, const QString &name)
{
    if (app.findChild<Filter *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new Filter(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}
