/*
 * Sorts a width into five classes with inclusive lower bounds at 600, 840, 1200 and 1600; the
 * widget overloads measure the whole window. A null widget counts as width 0, hence compact.
 */
#include "ui/responsive/breakpoints.h"

#include <QWidget>

#include <cmath>

WindowClass Breakpoints::of(double w)
{
    // NaN fails every comparison below, so it is sent to compact explicitly.
    if (std::isnan(w))
        return WindowClass::compact;
    if (w >= 1600)
        return WindowClass::extraLarge;
    if (w >= 1200)
        return WindowClass::large;
    if (w >= 840)
        return WindowClass::expanded;
    if (w >= 600)
        return WindowClass::medium;
    return WindowClass::compact;
}

double Breakpoints::widthOf(const QWidget *context)
{
    if (!context)
        return 0;
    const QWidget *window = context->window();
    return window ? window->width() : context->width();
}

WindowClass Breakpoints::of(const QWidget *context)
{
    return of(widthOf(context));
}

bool Breakpoints::isAtLeastMedium(const QWidget *context)
{
    return widthOf(context) >= 600;
}

bool Breakpoints::isAtLeastExpanded(const QWidget *context)
{
    return widthOf(context) >= 840;
}
